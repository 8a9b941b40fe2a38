// Directory searches: literal names, wildcards in the last piece, and what the find data carries.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Every name a search gives, sorted here: the order is the platform's.
std::vector<std::string> Search(const std::string &pattern, long *error = nullptr) {
    // Left uninitialised, so its fields may be read only after a successful find has filled them.
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    // A search that never opened gives an empty list and the reason for it. There is no handle to
    // close on this path.
    if (search == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = LastError();
        return names;
    }
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    // The loop ends when FindNextFileA answers false, and its error is read before FindClose can
    // change it. After a complete listing it is ERROR_NO_MORE_FILES, which tells a full list from
    // one cut short.
    if (error != nullptr) *error = LastError();
    FindClose(search);
    // Sorted by byte value, so capitals come before small letters and "B.TXT" stands ahead of
    // "a.txt" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a fresh folder with four files and one subfolder. Every file holds its own name
// as contents, so "a.txt" is five bytes long, which the size check relies on.
class Find : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"a.txt", "ab.txt", "B.TXT", "c.log"}) {
            ASSERT_TRUE(WriteFileBytes(scratch.Join(name), name)) << LastHelperError();
        }
        ASSERT_TRUE(MakeFolder(scratch.Join("sub"))) << LastHelperError();
    }
    ScratchFolder scratch;
};

TEST_F(Find, PatternsMatchWithinTheLastPiece) {
    using Names = std::vector<std::string>;
    struct {
        const char *pattern;
        Names names;
    } cases[] = {
        {"a.txt", {"a.txt"}},
        {"sub", {"sub"}},
        {"*.txt", {"B.TXT", "a.txt", "ab.txt"}},
        {"?.txt", {"B.TXT", "a.txt"}},
        {"*.TXT", {"B.TXT", "a.txt", "ab.txt"}}, // without regard to case
        {"a*", {"a.txt", "ab.txt"}},
        {"*", {".", "..", "B.TXT", "a.txt", "ab.txt", "c.log", "sub"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.pattern);
        long error = 0;
        EXPECT_EQ(Search(scratch.Join(each.pattern), &error), each.names);
        EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    }
}

// The error depends on which piece fails: a last piece that matches nothing is file not found, a
// missing folder before it is path not found, and a wildcard before the last piece is an invalid
// name.
TEST_F(Find, FindsNothingForATrailingSeparatorOrNoMatch) {
    struct {
        std::string pattern;
        long error;
    } cases[] = {
        {scratch.Join("sub\\"), ERROR_FILE_NOT_FOUND},      {scratch.Path() + "\\", ERROR_FILE_NOT_FOUND},
        {scratch.Join("none*"), ERROR_FILE_NOT_FOUND},      {scratch.Join("missing.txt"), ERROR_FILE_NOT_FOUND},
        {scratch.Join("missing\\*"), ERROR_PATH_NOT_FOUND}, {scratch.Join("s*b\\a.txt"), ERROR_INVALID_NAME},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.pattern);
        long error = 0;
        EXPECT_TRUE(Search(each.pattern, &error).empty());
        EXPECT_EQ(error, each.error);
    }
}

TEST_F(Find, DataCarriesKindSizeAndTimes) {
    ASSERT_TRUE(SetModificationTime(scratch.Join("a.txt"), {2002, 6, 21, 18, 13, 44})) << LastHelperError();
    WIN32_FIND_DATAA file = FindOne(scratch.Join("a.txt"));
    ASSERT_STREQ(file.cFileName, "a.txt");
    EXPECT_EQ(file.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_EQ(file.nFileSizeHigh, 0u);
    EXPECT_EQ(file.nFileSizeLow, 5u);
    EXPECT_NE(Ticks(file.ftCreationTime), 0u);
    EXPECT_NE(Ticks(file.ftLastAccessTime), 0u);
    // 21 June 2002 lies between these two instants whatever the zone.
    EXPECT_GT(Ticks(file.ftLastWriteTime), 126690624000000000ull); // 2002-06-20 00:00 UTC
    // Ticks count 100 nanoseconds each, so the two bounds lie 1728000000000 ticks, or 172800
    // seconds, apart.
    EXPECT_LT(Ticks(file.ftLastWriteTime), 126692352000000000ull); // 2002-06-22 00:00 UTC

    WIN32_FIND_DATAA folder = FindOne(scratch.Join("sub"));
    EXPECT_NE(folder.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(Find, SizeBeyondFourGigabytesUsesTheHighPart) {
    std::string big = scratch.Join("big.bin");
    if (!MakeSparseFile(big, 5000000000ull)) GTEST_SKIP() << "no room for a sparse file: " << LastHelperError();
    WIN32_FIND_DATAA data = FindOne(big);
    // The size is high * 4294967296 + low: 5000000000 - 4294967296 leaves 705032704 for the low
    // part.
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 705032704u);
}

} // namespace
} // namespace florrim::test
