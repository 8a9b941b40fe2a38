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
using florrim::filesystem::FolderListing;
using florrim::filesystem::ListFolderEntries;
using florrim::filesystem::ListingOutcome;

namespace florrim::test {
namespace {

std::vector<std::string> Relative(const FolderListing &entries) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < entries.Count(); ++i)
        names.push_back(S(entries.RelativeName(i)));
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
    FolderListing entries;
    ASSERT_EQ(ListFolderEntries(Container(), false, entries), ListingOutcome::Complete);
    EXPECT_EQ(Relative(entries), (std::vector<std::string>{"a", "top.txt"}));
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const FolderEntry &entry = entries.At(i);
        const std::string name = S(entries.RelativeName(i));
        SCOPED_TRACE(name);
        const bool folder = name == "a";
        EXPECT_EQ(entry.IsFolder(), folder);
        EXPECT_EQ(entry.size, folder ? 0u : std::string("top.txt").size());
        EXPECT_EQ(S(entries.PathOf(i)), scratch.Path() + "\\" + name);
        EXPECT_EQ(entry.nameStart, 0u);
        // The same date the item's own query gives.
        const QUIBFileSystemItem item(entries.PathOf(i));
        EXPECT_EQ(entry.Date(DateKind::LastWrite), item.Date(DateKind::LastWrite));
        EXPECT_EQ(entry.Date(DateKind::Creation), item.Date(DateKind::Creation));
    }
}

TEST_F(FolderListingTest, RecursionAndItsLimits) {
    FolderListing entries;
    ASSERT_EQ(ListFolderEntries(Container(), true, entries), ListingOutcome::Complete);
    EXPECT_EQ(Relative(entries), (std::vector<std::string>{"a", "a/b", "a/b/y.txt", "a/x.txt", "top.txt"}));
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const std::string relative = S(entries.RelativeName(i));
        EXPECT_EQ(relative.substr(entries.At(i).nameStart), relative.substr(relative.rfind('/') + 1));
        // A tree's path has the platform's separators where the relative name has '/'.
        std::string path = relative;
        std::replace(path.begin(), path.end(), '/', '\\');
        EXPECT_EQ(S(entries.PathOf(i)), scratch.Path() + "\\" + path);
    }
    // Exactly as many entries as the limit is still complete; one fewer is not.
    FolderListing five, four;
    EXPECT_EQ(ListFolderEntries(Container(), true, five, 5), ListingOutcome::Complete);
    EXPECT_EQ(ListFolderEntries(Container(), true, four, 4), ListingOutcome::TooMany);
    // Without recursion there is no limit.
    FolderListing flat;
    EXPECT_EQ(ListFolderEntries(Container(), false, flat, 1), ListingOutcome::Complete);
    EXPECT_EQ(flat.Count(), 2u);
}

} // namespace
} // namespace florrim::test
