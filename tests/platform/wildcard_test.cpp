// Search patterns as Windows matches them: '*', '?', ".*", and the DOS
// wildcards '<' (DOS_STAR), '>' (DOS_QM) and '"' (DOS_DOT) that
// FindFirstFileA hands to the file system, which matches names the way
// FsRtlIsNameInExpression documents. '?' is DOS_QM there, a '.' before '?'
// or '*' is DOS_DOT and a '*' before '.' is DOS_STAR. No name here has a
// short 8.3 name that a pattern could match instead of the long one.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using Names = std::vector<std::string>;

// The names a search finds, sorted here, without "." and "..".
Names Matches(const std::string &pattern, long *error) {
    Names names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        *error = LastError();
        return names;
    }
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &data));
    *error = LastError();
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

class Wildcards : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"a", "a.txt", "ab.txt", "abc", "B.TXT", "x.tar.gz", "readme"}) {
            ASSERT_TRUE(WriteFileBytes(scratch.Join(name), name)) << LastHelperError();
        }
    }
    ScratchFolder scratch;
};

TEST_F(Wildcards, MatchAsWindowsDoes) {
    const Names kAll = {"B.TXT", "a", "a.txt", "ab.txt", "abc", "readme", "x.tar.gz"};
    const Names kTxt = {"B.TXT", "a.txt", "ab.txt"};
    struct {
        const char *pattern;
        Names names;
    } cases[] = {
        {"*", kAll},
        {"*.*", kAll}, // names without a dot too
        {"*.txt", kTxt},
        {"*.TXT", kTxt},
        {"a.*", {"a", "a.txt"}}, // ".*" matches no extension at all
        {"abc.*", {"abc"}},
        {"readme.*", {"readme"}},
        {"x.tar.*", {"x.tar.gz"}},
        {"x.*.gz", {"x.tar.gz"}},
        {"*.gz", {"x.tar.gz"}},
        {"*tar*", {"x.tar.gz"}},
        {"?", {"a"}},
        {"a?c", {"abc"}},
        {"?.txt", {"B.TXT", "a.txt"}},
        {"*.t?t", kTxt},
        {"*.tx?", kTxt},
        {"a*.txt", {"a.txt", "ab.txt"}},
        {"*.txt.", kTxt}, // a pattern loses its trailing dots and spaces
        {"*.txt  ", kTxt},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string("pattern ") + each.pattern);
        long error = 0;
        EXPECT_EQ(Matches(scratch.Join(each.pattern), &error), each.names);
        EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    }
}

// '?' is DOS_QM: at a dot or at the end of the name it matches nothing.
TEST_F(Wildcards, AQuestionMarkMatchesNothingAtTheEndOrBeforeTheDot) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine 8 makes '?' take exactly one character";
    const Names kTxt = {"B.TXT", "a.txt", "ab.txt"};
    struct {
        const char *pattern;
        Names names;
    } cases[] = {
        {"??", {"a"}},    {"???", {"a", "abc"}}, {"a?", {"a"}},  {"a?.txt", {"a.txt", "ab.txt"}},
        {"??.txt", kTxt}, {"a?.", {"a"}},        {"a? ", {"a"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string("pattern ") + each.pattern);
        long error = 0;
        EXPECT_EQ(Matches(scratch.Join(each.pattern), &error), each.names);
        EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    }
}

// A pattern may hold the DOS wildcards themselves.
TEST_F(Wildcards, DosWildcardsMatchAsDocumented) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine 8 matches no name with '<', '>' or '\"' in a pattern";
    const Names kTxt = {"B.TXT", "a.txt", "ab.txt"};
    struct {
        const char *pattern;
        Names names;
    } cases[] = {
        {"<.txt", kTxt},               // DOS_STAR: up to the last dot
        {"<", {"a", "abc", "readme"}}, // never past the last dot
        {"<.<", {"B.TXT", "a.txt", "ab.txt", "x.tar.gz"}},
        {"a>", {"a"}}, // DOS_QM
        {"a>.txt", {"a.txt", "ab.txt"}},
        {"a\"txt", {"a.txt"}}, // DOS_DOT: a dot,
        {"abc\"", {"abc"}},    // or nothing at the end
        {"x\"tar\"gz", {"x.tar.gz"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string("pattern ") + each.pattern);
        long error = 0;
        EXPECT_EQ(Matches(scratch.Join(each.pattern), &error), each.names);
        EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    }
}

TEST_F(Wildcards, NoMatchAndWildcardsOutsideTheLastPiece) {
    struct {
        const char *pattern;
        long error;
    } cases[] = {
        {"*.tar", ERROR_FILE_NOT_FOUND}, // ".tar" is not the last dot's part
        {"a?.t", ERROR_FILE_NOT_FOUND},  {"abc\"x", ERROR_FILE_NOT_FOUND}, {"?\\*", ERROR_INVALID_NAME},
        {"<\\*", ERROR_INVALID_NAME},    {"a\"b\\*", ERROR_INVALID_NAME},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string("pattern ") + each.pattern);
        long error = 0;
        EXPECT_TRUE(Matches(scratch.Join(each.pattern), &error).empty());
        EXPECT_EQ(error, each.error);
    }
}

// Outside a search the wildcards name nothing that can be made.
TEST_F(Wildcards, AreNoPartOfANewName) {
    for (const char *name : {"a<b", "a>b", "a\"b", "a*b", "a?b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(OpenHandle(scratch.Join(name), GENERIC_WRITE, 0, CREATE_NEW).valid());
        EXPECT_EQ(LastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(CreateDirectoryA(scratch.Join(name).c_str(), nullptr));
        EXPECT_EQ(LastError(), ERROR_INVALID_NAME);
    }
}

} // namespace
} // namespace florrim::test
