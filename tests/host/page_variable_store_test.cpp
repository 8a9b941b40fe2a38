// The host's page-variable store: exact names, values replaced in place, and growth past many names.
#include "host/stores.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
