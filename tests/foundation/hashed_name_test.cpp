// Tests of QUIBHashedName: the hash values, case folding, and comparison by hash alone.
#include "foundation/hashed_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HashedName, HashValues) {
    const struct {
        const char *text;
        QUIBHashedName::Case options;
        uint32_t hash;
    } cases[] = {
        {"", QUIBHashedName::kExactCase, 0xFFFFFFFFu},    {"", QUIBHashedName::kFoldCase, 0xFFFFFFFFu},
        {"abc", QUIBHashedName::kExactCase, 0x359A672Fu}, {"abc", QUIBHashedName::kFoldCase, 0x359A672Fu},
        {"ABC", QUIBHashedName::kFoldCase, 0x359A672Fu}, // a lower-cased copy is hashed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << ", options " << static_cast<uint32_t>(c.options));
        EXPECT_EQ(QUIBHashedName(c.text, c.options).Hash(), c.hash);
        EXPECT_EQ(QUIBHashedName(QUIBString(c.text), c.options).Hash(), c.hash);
    }
    EXPECT_EQ(QUIBHashedName().Hash(), 0xFFFFFFFFu);
    EXPECT_TRUE(QUIBHashedName().Text().IsEmpty());
    EXPECT_NE(QUIBHashedName("ABC", QUIBHashedName::kExactCase).Hash(), 0x359A672Fu);
}

TEST(HashedName, FoldedNamesMatchInAnyCaseAndKeepTheirText) {
    const QUIBHashedName mode("Mode", QUIBHashedName::kFoldCase);
    const QUIBHashedName upper("MODE", QUIBHashedName::kFoldCase);
    const QUIBHashedName lower("mode", QUIBHashedName::kFoldCase);
    EXPECT_TRUE(mode == upper);
    EXPECT_TRUE(mode == lower);
    EXPECT_FALSE(QUIBHashedName("Mode", QUIBHashedName::kExactCase) ==
                 QUIBHashedName("MODE", QUIBHashedName::kExactCase));
    EXPECT_TRUE(QUIBHashedName("Mode", QUIBHashedName::kExactCase) !=
                QUIBHashedName("mode", QUIBHashedName::kExactCase));
    EXPECT_FALSE(mode == QUIBHashedName("modes", QUIBHashedName::kFoldCase));

    const QUIBHashedName mixed("MoDe", QUIBHashedName::kFoldCase);
    EXPECT_EQ(mixed.Text().Compare("MoDe"), QUIBCompareResult::Equal);
    EXPECT_TRUE(mixed == lower);

    // Only the 26 ASCII letters fold.
    EXPECT_FALSE(QUIBHashedName("\xC9", QUIBHashedName::kFoldCase) ==
                 QUIBHashedName("\xE9", QUIBHashedName::kFoldCase));
}

TEST(HashedName, LongNamesFoldLikeShortOnes) {
    std::string upper;
    for (int i = 0; i < 300; ++i)
        upper += static_cast<char>('A' + i % 26);
    std::string lower;
    for (char c : upper)
        lower += static_cast<char>(c + 32);
    EXPECT_EQ(QUIBHashedName(upper.c_str(), QUIBHashedName::kFoldCase).Hash(),
              QUIBHashedName(lower.c_str(), QUIBHashedName::kExactCase).Hash());
}

TEST(HashedName, CopiesAndAssignmentCarryBothFields) {
    const QUIBHashedName name("Name", QUIBHashedName::kFoldCase);
    QUIBHashedName copy(name);
    QUIBHashedName assigned;
    assigned.Assign(name);
    for (const QUIBHashedName *n : {&copy, &assigned}) {
        EXPECT_EQ(n->Hash(), name.Hash());
        EXPECT_TRUE(n->Text().SharesStorageWith(name.Text()));
    }
}

} // namespace
