// The host's page-variable store: exact names, values replaced in place, and growth past many names.
#include "host/stores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using florrim::host::PageVariableStore;

TEST(PageVariableStoreTest, NamesAreExactAndValuesAreReplaced) {
    PageVariableStore store;
    EXPECT_FALSE(store.Find("a").has_value());
    store.Set("a", "1");
    store.Set("A", "2");
    store.Set("", "empty name");
    store.Set(std::string("n\0ul", 4), "with a zero byte");
    EXPECT_EQ(store.Find("a"), "1");
    EXPECT_EQ(store.Find("A"), "2");
    EXPECT_EQ(store.Find(""), "empty name");
    EXPECT_EQ(store.Find(std::string("n\0ul", 4)), "with a zero byte");
    EXPECT_FALSE(store.Find("n").has_value());
    EXPECT_FALSE(store.Find("a ").has_value());
    // A longer value, then a shorter one, then an empty one, each replacing the last.
    store.Set("a", std::string(100, 'x'));
    EXPECT_EQ(store.Find("a"), std::string(100, 'x'));
    store.Set("a", "y");
    EXPECT_EQ(store.Find("a"), "y");
    store.Set("a", "");
    EXPECT_EQ(store.Find("a"), "");
    EXPECT_EQ(store.Count(), 4u);
}

// Growing the table keeps every name, those set before each growth included.
TEST(PageVariableStoreTest, ManyNamesAreEachFoundWithTheirOwnValue) {
    PageVariableStore store;
    constexpr int kNames = 100000;
    for (int i = 0; i < kNames; ++i)
        store.Set("list_" + std::to_string(i) + "_name", std::to_string(i));
    for (int i = 0; i < kNames; i += 2)
        store.Set("list_" + std::to_string(i) + "_name", "even " + std::to_string(i));
    EXPECT_EQ(store.Count(), static_cast<size_t>(kNames));
    for (int i = 0; i < kNames; ++i) {
        const std::string expected = (i % 2 == 0 ? "even " : "") + std::to_string(i);
        ASSERT_EQ(store.Find("list_" + std::to_string(i) + "_name"), expected) << i;
    }
    EXPECT_FALSE(store.Find("list_" + std::to_string(kNames) + "_name").has_value());
}

// Names that differ only in their numbers are hashed near each other: each
// is still found as itself, whatever its digits (leading zeros, several
// numbers, numbers past 32 bits, digits alone), and many names of one shape
// beside many of another keep apart.
TEST(PageVariableStoreTest, NamesThatDifferInTheirNumbersAreEachTheirOwn) {
    PageVariableStore store;
    const std::vector<std::string> alike = {"v7",    "v07",   "v007", "7",     "07",
                                            "",      "v",     "v7x",  "v07x",  "7v",
                                            "7v7",   "70v7",  "v7v7", "v70v7", "x_18446744073709551623_y",
                                            "x_7_y", "x_23_y"};
    for (size_t i = 0; i < alike.size(); ++i)
        store.Set(alike[i], "alike " + std::to_string(i));
    constexpr int kShapes = 40, kNumbers = 2500;
    for (int n = 0; n < kNumbers; ++n) {
        for (int shape = 0; shape < kShapes; ++shape)
            store.Set("r_" + std::to_string(n) + "_fact" + std::string(1, char('a' + shape % 26)) +
                          std::to_string(shape / 26) + "x",
                      std::to_string(shape * kNumbers + n));
    }
    EXPECT_EQ(store.Count(), alike.size() + size_t(kShapes) * kNumbers);
    for (size_t i = 0; i < alike.size(); ++i)
        EXPECT_EQ(store.Find(alike[i]), "alike " + std::to_string(i)) << alike[i];
    for (int n = 0; n < kNumbers; ++n) {
        for (int shape = 0; shape < kShapes; ++shape) {
            const std::string name = "r_" + std::to_string(n) + "_fact" + std::string(1, char('a' + shape % 26)) +
                                     std::to_string(shape / 26) + "x";
            ASSERT_EQ(store.Find(name), std::to_string(shape * kNumbers + n)) << name;
        }
    }
    EXPECT_FALSE(store.Find("v0007").has_value());
    EXPECT_FALSE(store.Find("r_2500_facta0x").has_value());
}

} // namespace
