// Where Windows' own rules decide the answer: names that lose trailing dots and
// spaces, moves onto a name, the current folder, the error codes of odd
// arguments, and the drive root's listing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/current_folder.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

class WindowsNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFileBytes(scratch.Join("a.txt"), "a")) << LastHelperError();
        ASSERT_TRUE(MakeFolder(scratch.Join("sub"))) << LastHelperError();
    }
    std::string At(const std::string &name) const { return scratch.Join(name); }
    ScratchFolder scratch;
};

// Windows drops the trailing dots and spaces of every piece of a path before
// it looks at the disk; "." and ".." keep their meaning.
TEST_F(WindowsNames, TrailingDotsAndSpacesAreDropped) {
    for (const char *written : {"Please Remove Me.", "Please Remove Me  ", "Please Remove Me ", "Please Remove Me. .",
                                "Please Remove Me.."}) {
        SCOPED_TRACE(std::string("\"") + written + "\"");
        ASSERT_TRUE(CreateDirectoryA(At(written).c_str(), nullptr)) << LastError();
        EXPECT_STREQ(FindOne(At("Please Remove Me")).cFileName, "Please Remove Me");
        EXPECT_TRUE(RemoveDirectoryA(At("Please Remove Me").c_str())) << LastError();
        EXPECT_FALSE(PathExists(At("Please Remove Me")));

        Handle made = OpenHandle(At(written), GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(made.valid()) << LastError();
        made.Close();
        EXPECT_STREQ(FindOne(At("Please Remove Me")).cFileName, "Please Remove Me");
        EXPECT_TRUE(DeleteFileA(At("Please Remove Me").c_str())) << LastError();
        EXPECT_FALSE(PathExists(At("Please Remove Me")));
    }
    struct {
        const char *path;
        const char *name; // what a search of the path finds
    } cases[] = {
        {"sub.\\..\\a.txt", "a.txt"}, {"sub \\.\\..\\a.txt.", "a.txt"},
        {"sub.\\..\\sub", "sub"}, // ".." keeps its meaning beside a trimmed piece
        {"a.txt  ", "a.txt"},         {".\\a.txt", "a.txt"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        EXPECT_STREQ(FindOne(At(each.path)).cFileName, each.name) << LastError();
    }
    EXPECT_NE(GetFileAttributesA(At("sub. ").c_str()), INVALID_FILE_ATTRIBUTES) << LastError();
}

TEST_F(WindowsNames, AMoveOntoItsOwnNameSucceedsAndChangesNothing) {
    for (const char *name : {"a.txt", "sub"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(MoveFileA(At(name).c_str(), At(name).c_str())) << LastError();
        EXPECT_TRUE(MoveFileExA(At(name).c_str(), At(name).c_str(), MOVEFILE_REPLACE_EXISTING)) << LastError();
        EXPECT_TRUE(MoveFileExA(At(name).c_str(), At(name).c_str(), 0)) << LastError();
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "a");
    EXPECT_NE(GetFileAttributesA(At("sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(WindowsNames, TheCurrentFolderIsNotRemoved) {
    {
        CurrentFolderFor current(At("sub"));
        ASSERT_TRUE(current.ok());
        EXPECT_FALSE(RemoveDirectoryA(At("sub").c_str()));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(RemoveDirectoryA("..")); // it is not empty, either
        EXPECT_NE(GetFileAttributesA(At("sub").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_TRUE(RemoveDirectoryA(At("sub").c_str())) << LastError();
}

// The current folder is held open without sharing deletion, so it is not
// renamed, and a tree that holds it is not deleted whole.
TEST_F(WindowsNames, TheCurrentFolderIsNotMoved) {
    ASSERT_TRUE(MakeFolder(At("sub\\deep"))) << LastHelperError();
    ASSERT_TRUE(WriteFileBytes(At("sub\\b.txt"), "b")) << LastHelperError();
    {
        CurrentFolderFor current(At("sub\\deep"));
        ASSERT_TRUE(current.ok());
        EXPECT_FALSE(MoveFileA(At("sub\\deep").c_str(), At("moved").c_str()));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(MoveFileExA(At("sub\\deep").c_str(), At("moved").c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(PathExists(At("moved")));
        EXPECT_FALSE(FlorrimDeleteTreeA(At("sub").c_str()));
        EXPECT_TRUE(PathExists(At("sub\\deep")));
#ifndef _WIN32
        // Refused before anything goes, rather than emptied round the current folder.
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(PathExists(At("sub\\b.txt")));
#endif
    }
    EXPECT_TRUE(MoveFileA(At("sub").c_str(), At("moved").c_str())) << LastError();
    EXPECT_TRUE(PathExists(At("moved\\deep")));
}

// "If the source path is a directory, none of the files and directories in
// its tree is allowed to be open": the current folder is open.
TEST_F(WindowsNames, AFolderThatHoldsTheCurrentFolderIsNotMoved) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine 8 moves a folder that holds the current folder";
    ASSERT_TRUE(MakeFolder(At("sub\\deep"))) << LastHelperError();
    {
        CurrentFolderFor current(At("sub\\deep"));
        ASSERT_TRUE(current.ok());
        EXPECT_FALSE(MoveFileA(At("sub").c_str(), At("moved").c_str()));
        EXPECT_FALSE(MoveFileExA(At("sub").c_str(), At("moved").c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(PathExists(At("moved")));
        EXPECT_TRUE(PathExists(At("sub\\deep")));
    }
    EXPECT_TRUE(MoveFileA(At("sub").c_str(), At("moved").c_str())) << LastError();
}

TEST_F(WindowsNames, OddArgumentsGetWindowsErrors) {
    EXPECT_FALSE(CopyFileA(nullptr, At("b.txt").c_str(), FALSE));
    EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CopyFileA(At("a.txt").c_str(), nullptr, FALSE));
    EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);

    {
        Handle file = OpenHandle(At("a.txt"), GENERIC_WRITE, 0);
        ASSERT_TRUE(file.valid()) << LastError();
        DWORD written = 0;
        EXPECT_FALSE(WriteFile(file.get(), nullptr, 4, &written, nullptr));
        EXPECT_EQ(LastError(), ERROR_INVALID_USER_BUFFER);
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "a");
}

// CreateFile: TRUNCATE_EXISTING needs GENERIC_WRITE; without it the request
// itself is wrong, and the file is left whole.
TEST_F(WindowsNames, TruncatingWithoutWriteAccessIsAWrongRequest) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine 8 opens the file for reading and empties it";
    EXPECT_FALSE(OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ, TRUNCATE_EXISTING).valid());
    EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "a");
}

// A search whose folder is a file, or missing, says which.
TEST_F(WindowsNames, ASearchTellsAFileFromAMissingFolder) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine 8 gives 123 for a file's folder, and 2 for a missing one"
                     << " with a trailing separator";
    }
    struct {
        std::string pattern;
        long error;
    } searches[] = {
        {At("a.txt\\*"), ERROR_DIRECTORY}, // a file is not a folder to list
        {At("a.txt\\x\\*"), ERROR_PATH_NOT_FOUND},
        {At("missing\\"), ERROR_PATH_NOT_FOUND},
        {At("missing\\deeper\\"), ERROR_PATH_NOT_FOUND},
        {At("sub\\"), ERROR_FILE_NOT_FOUND},
    };
    for (const auto &each : searches) {
        SCOPED_TRACE(each.pattern);
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(each.pattern.c_str(), &data);
        EXPECT_EQ(search, INVALID_HANDLE_VALUE);
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
        EXPECT_EQ(LastError(), each.error);
    }
}

// A drive's root has no "." or ".." entry.
TEST(WindowsDriveRoot, ListsNoDotEntries) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA("C:\\*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << LastError();
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 0);
}

} // namespace
} // namespace florrim::test
