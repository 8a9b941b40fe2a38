// Tests of ListFolderEntries: the facts kept from the enumeration, hidden trees left out, the walk's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filesystem/folder_listing.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/scratch.h"

using florrim::filesystem::DateKind;
using florrim::filesystem::FolderEntry;
using florrim::filesystem::ListFolderEntries;
using florrim::filesystem::ListingOutcome;

namespace florrim::test {
namespace {

std::vector<std::string> Relative(const QUIBArray<FolderEntry> &entries) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < entries.Count(); ++i)
        names.push_back(S(entries.At(i).relativeName));
    std::sort(names.begin(), names.end());
    return names;
}

class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        for (const char *folder : {"a", "a\\b", ".h"})
            ASSERT_TRUE(MakeFolder(scratch.Join(folder)));
        for (const char *file : {"a\\x.txt", "a\\b\\y.txt", ".h\\z.txt", "top.txt"}) {
            ASSERT_TRUE(WriteFileBytes(scratch.Join(file), file));
        }
    }
    QUIBString Container() const { return Q(scratch.Path() + "\\"); }
    ScratchFolder scratch;
};

TEST_F(FolderListingTest, KeepsTheEnumerationsFacts) {
    QUIBArray<FolderEntry> entries;
    ASSERT_EQ(ListFolderEntries(Container(), false, entries), ListingOutcome::Complete);
    EXPECT_EQ(Relative(entries), (std::vector<std::string>{"a", "top.txt"}));
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const FolderEntry &entry = entries.At(i);
        SCOPED_TRACE(S(entry.relativeName));
        const bool folder = entry.relativeName == QUIBString("a");
        EXPECT_EQ(entry.IsFolder(), folder);
        EXPECT_EQ(entry.size, folder ? 0u : std::string("top.txt").size());
        EXPECT_EQ(S(entry.item.Path()), scratch.Path() + "\\" + S(entry.relativeName));
        EXPECT_EQ(entry.nameStart, 0u);
        // The same date the item's own query gives.
        EXPECT_EQ(entry.Date(DateKind::LastWrite), entry.item.Date(DateKind::LastWrite));
        EXPECT_EQ(entry.Date(DateKind::Creation), entry.item.Date(DateKind::Creation));
    }
}

TEST_F(FolderListingTest, RecursionAndItsLimits) {
    QUIBArray<FolderEntry> entries;
    ASSERT_EQ(ListFolderEntries(Container(), true, entries), ListingOutcome::Complete);
    EXPECT_EQ(Relative(entries), (std::vector<std::string>{"a", "a/b", "a/b/y.txt", "a/x.txt", "top.txt"}));
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const std::string relative = S(entries.At(i).relativeName);
        EXPECT_EQ(relative.substr(entries.At(i).nameStart), relative.substr(relative.rfind('/') + 1));
    }
    // Exactly as many entries as the limit is still complete; one fewer is not.
    QUIBArray<FolderEntry> five, four;
    EXPECT_EQ(ListFolderEntries(Container(), true, five, 5), ListingOutcome::Complete);
    EXPECT_EQ(ListFolderEntries(Container(), true, four, 4), ListingOutcome::TooMany);
    // Without recursion there is no limit.
    QUIBArray<FolderEntry> flat;
    EXPECT_EQ(ListFolderEntries(Container(), false, flat, 1), ListingOutcome::Complete);
    EXPECT_EQ(flat.Count(), 2u);
}

} // namespace
} // namespace florrim::test
