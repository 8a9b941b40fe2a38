// Tests of ReplaceFileContents: the old file is replaced in one step or left exactly as it was, and no temporary file
// stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/open_file.h"
#include "filesystem/sharing_wait.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/scratch.h"

using florrim::filesystem::OpenFile;
using florrim::filesystem::OpenMode;
using florrim::filesystem::ReplaceContentsOutcome;
using florrim::filesystem::ReplaceFileContents;
using florrim::filesystem::SharingWaitOverride;

namespace florrim::test {
namespace {

using Names = std::vector<std::string>;

class ReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        file = scratch.Join("page.txt");
        ASSERT_TRUE(WriteFileBytes(file, "old contents"));
    }

    ScratchFolder scratch;
    std::string file;
};

TEST_F(ReplaceTest, ReplacesTheWholeFile) {
    const std::string text("new\0text\r\n", 10);
    EXPECT_EQ(ReplaceFileContents(FileAt(file), Q(text)), ReplaceContentsOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(file), text);
    EXPECT_EQ(NamesIn(scratch.Path()), Names{"page.txt"});
    EXPECT_FALSE(QUIBFileSystemItem(Q(file)).IsHidden());
    EXPECT_FALSE(QUIBFileSystemItem(Q(file)).IsReadOnly());

    EXPECT_EQ(ReplaceFileContents(FileAt(file), QUIBString()), ReplaceContentsOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(file), "");
}

TEST_F(ReplaceTest, MakesAMissingFileAndItsFolders) {
    const std::string deep = scratch.Join("a\\b\\new.txt");
    EXPECT_EQ(ReplaceFileContents(FileAt(deep), QUIBString("made")), ReplaceContentsOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(deep), "made");
    EXPECT_EQ(NamesIn(scratch.Join("a\\b")), Names{"new.txt"});
    EXPECT_THROW(ReplaceFileContents(FileAt(file + "\\inner.txt"), QUIBString("x")), QUIBFileSystemItem::IsNotAFolder);
}

TEST_F(ReplaceTest, RefusalsLeaveEverythingAsItWas) {
    const std::string readOnly = scratch.Join("ro.txt");
    ASSERT_TRUE(WriteFileBytes(readOnly, "locked"));
    ASSERT_TRUE(SetReadOnly(readOnly, true));
    ASSERT_TRUE(MakeFolder(scratch.Join("folder")));
    ASSERT_TRUE(WriteFileBytes(scratch.Join("folder\\in.txt"), "in"));
    const Names before = NamesIn(scratch.Path());

    struct Case {
        std::string path;
        ReplaceContentsOutcome result;
    } cases[] = {
        {readOnly, ReplaceContentsOutcome::TargetReadOnly},
        {scratch.Join("folder"), ReplaceContentsOutcome::NotReplaced},
        {scratch.Join("folder\\"), ReplaceContentsOutcome::NotReplaced},
        {scratch.Join("missing\\"), ReplaceContentsOutcome::NotCreated}, // names a folder, never a file
        {"", ReplaceContentsOutcome::NotCreated},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReplaceFileContents(FileAt(c.path), QUIBString("new")), c.result);
        EXPECT_EQ(NamesIn(scratch.Path()), before);
    }
    EXPECT_EQ(ReadFileBytes(readOnly), "locked");
    EXPECT_EQ(NamesIn(scratch.Join("folder")), Names{"in.txt"});
}

TEST_F(ReplaceTest, AFileHeldOpenIsNotReplaced) {
    SharingWaitOverride noWait(0);
    auto reader = OpenFile(FileAt(file), OpenMode::ReadShared);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(ReplaceFileContents(FileAt(file), QUIBString("new")), ReplaceContentsOutcome::NotReplaced);
    reader.reset();
    EXPECT_EQ(ReadFileBytes(file), "old contents");
    EXPECT_EQ(NamesIn(scratch.Path()), Names{"page.txt"});
}

} // namespace
} // namespace florrim::test
