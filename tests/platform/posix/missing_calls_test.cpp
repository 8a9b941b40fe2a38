// Calls and flags a kernel or file system may lack, each refused through the system-call table as such a one
// refuses it: the layer's fallback gives the same answers.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/beneath.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using florrim::posix::DefaultSystemCalls;
using florrim::posix::SystemCallOverride;
using florrim::posix::SystemCalls;
using florrim::posix::SystemCallTable;

// The errno the replacements below answer, set by each case.
int refusal = 0;

int StatxRefused(int, const char *, int, unsigned int, struct statx *) {
    errno = refusal;
    return -1;
}

ssize_t CopyRangeRefused(int, off64_t *, int, off64_t *, size_t, unsigned int) {
    errno = refusal;
    return -1;
}

int LocksRefused(int, int, struct flock *) {
    errno = refusal;
    return -1;
}

// As bindfs does: an access time left out (UTIME_OMIT) makes the modification time now.
int TimesAsBindfs(int fd, const struct timespec times[2]) {
    if (times[0].tv_nsec != UTIME_OMIT) return DefaultSystemCalls().futimens(fd, times);
    struct timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return DefaultSystemCalls().futimens(fd, now);
}

class MissingCalls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_TRUE(WriteFileBytes(At("a.txt"), "contents of a")) << LastHelperError();
        ASSERT_TRUE(SetModificationTime(At("a.txt"), {2002, 6, 21, 18, 13, 44})) << LastHelperError();
    }
    std::string At(const char *name) const { return scratch.Join(name); }
    ScratchFolder scratch;
};

TEST_F(MissingCalls, WithoutStatxAListingStillDescribesEachEntry) {
    const WIN32_FIND_DATAA expected = FindOne(At("a.txt"));
    ASSERT_STREQ(expected.cFileName, "a.txt");
    // ENOSYS: a kernel before statx; EPERM: a sandbox that filters it out.
    for (const int error : {ENOSYS, EPERM}) {
        SCOPED_TRACE(strerror(error));
        refusal = error;
        SystemCallOverride<decltype(SystemCallTable::statx)> missing(&SystemCalls().statx, StatxRefused);
        const WIN32_FIND_DATAA found = FindOne(At("a.txt"));
        ASSERT_STREQ(found.cFileName, "a.txt") << LastError();
        EXPECT_EQ(found.dwFileAttributes, expected.dwFileAttributes);
        EXPECT_EQ(found.nFileSizeLow, 13u);
        EXPECT_EQ(Ticks(found.ftLastWriteTime), Ticks(expected.ftLastWriteTime));
        // No birth time without statx: the modification time stands in, as where the file system keeps none.
        EXPECT_EQ(Ticks(found.ftCreationTime), Ticks(found.ftLastWriteTime));
    }
}

TEST_F(MissingCalls, WithoutCopyRangeACopyIsMadeByHand) {
    // What copy_file_range answers where a pair of files or a file system cannot take it.
    for (const int error : {EOPNOTSUPP, EINVAL, EXDEV, ENOSYS}) {
        SCOPED_TRACE(strerror(error));
        refusal = error;
        SystemCallOverride<decltype(SystemCallTable::copy_file_range)> missing(&SystemCalls().copy_file_range,
                                                                               CopyRangeRefused);
        ASSERT_TRUE(CopyFileA(At("a.txt").c_str(), At("copy.txt").c_str(), TRUE)) << LastError();
        EXPECT_EQ(ReadFileBytes(At("copy.txt")), "contents of a");
        ASSERT_TRUE(DeleteFileA(At("copy.txt").c_str())) << LastError();
    }
}

TEST_F(MissingCalls, ACopyKeepsItsSourcesTimeWhereLeavingOutTheAccessTimeLosesIt) {
    SystemCallOverride<decltype(SystemCallTable::futimens)> bindfs(&SystemCalls().futimens, TimesAsBindfs);
    ASSERT_TRUE(CopyFileA(At("a.txt").c_str(), At("copy.txt").c_str(), TRUE)) << LastError();
    EXPECT_EQ(Ticks(FindOne(At("copy.txt")).ftLastWriteTime), Ticks(FindOne(At("a.txt")).ftLastWriteTime));
}

// A file system without open-file-description locks cannot carry sharing to
// other processes; inside this one the registry of handles still does.
TEST_F(MissingCalls, WithoutFileLocksSharingHoldsInsideTheProcess) {
    for (const int error : {EOPNOTSUPP, EINVAL, ENOLCK, ENOSYS}) {
        SCOPED_TRACE(strerror(error));
        refusal = error;
        SystemCallOverride<decltype(SystemCallTable::ofdlock)> missing(&SystemCalls().ofdlock, LocksRefused);
        Handle reader = OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(reader.valid()) << LastError();
        EXPECT_TRUE(OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ).valid()) << LastError();
        EXPECT_FALSE(OpenHandle(At("a.txt"), GENERIC_WRITE, 0).valid());
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(DeleteFileA(At("a.txt").c_str()));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        reader.Close();
        Handle writer = OpenHandle(At("a.txt"), GENERIC_WRITE, 0);
        ASSERT_TRUE(writer.valid()) << LastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(writer.get(), "C", 1, &written, nullptr)) << LastError();
        EXPECT_FALSE(OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "Contents of a");
}

int Openat2Refused(int, const char *, int, mode_t, unsigned long long) {
    errno = refusal;
    return -1;
}

// Without openat2 (an old kernel: ENOSYS; a sandbox: EPERM) the layer walks
// the path itself, and confines it as well.
TEST_F(MissingCalls, WithoutOpenat2TheWalkStillKeepsPathsBeneathTheRoot) {
    ASSERT_TRUE(MakeFolder(At("site"))) << LastHelperError();
    ASSERT_TRUE(WriteFileBytes(At("site\\in.txt"), "inside")) << LastHelperError();
    const std::string native = NativeFromWindowsForm(scratch.Path());
    ASSERT_EQ(symlink("../a.txt", (native + "/site/out").c_str()), 0);
    ASSERT_EQ(symlink("in.txt", (native + "/site/in-link").c_str()), 0);
    ASSERT_TRUE(florrim::posix::SetConfinementRoot((native + "/site").c_str()));
    for (const int error : {ENOSYS, EPERM}) {
        SCOPED_TRACE(strerror(error));
        refusal = error;
        SystemCallOverride<decltype(SystemCallTable::openat2)> missing(&SystemCalls().openat2, Openat2Refused);
        Handle inside = OpenHandle(At("site\\in-link"), GENERIC_READ, FILE_SHARE_READ);
        EXPECT_TRUE(inside.valid()) << LastError();
        EXPECT_FALSE(OpenHandle(At("site\\out"), GENERIC_WRITE, 0).valid());
        EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    }
    florrim::posix::SetConfinementRoot(nullptr);
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
}

// RENAME_NOREPLACE refused (EINVAL, as FUSE refuses it) everywhere but under
// `flagKept`, another file system, where the real call takes it. Calls with
// the flag are counted for each side.
std::string flagKept;
int flaggedWithout = 0;
int flaggedWith = 0;
int Rename2MissingOnOneFileSystem(int fromFd, const char *from, int toFd, const char *to, unsigned int flags) {
    if (flags == 0) return DefaultSystemCalls().renameat2(fromFd, from, toFd, to, 0);
    if (!flagKept.empty() && std::string(from).compare(0, flagKept.size(), flagKept) == 0) {
        ++flaggedWith;
        return DefaultSystemCalls().renameat2(fromFd, from, toFd, to, flags);
    }
    ++flaggedWithout;
    errno = EINVAL;
    return -1;
}

// A file system found without the flag is not asked again; another one still is.
TEST_F(MissingCalls, AFileSystemWithoutNoReplaceIsRememberedForItselfAlone) {
    ScratchFolder other(ScratchFolder::Place::kOtherFileSystem);
    if (!other.IsReady()) GTEST_SKIP() << other.WhyNotReady();
    flagKept = NativeFromWindowsForm(other.Path());
    flaggedWithout = flaggedWith = 0;
    ASSERT_TRUE(WriteFileBytes(other.Join("o.txt"), "other")) << LastHelperError();
    ASSERT_TRUE(MakeFolder(At("folder"))) << LastHelperError();
    ASSERT_TRUE(WriteFileBytes(At("b.txt"), "b")) << LastHelperError();
    SystemCallOverride<decltype(SystemCallTable::renameat2)> missing(&SystemCalls().renameat2,
                                                                     Rename2MissingOnOneFileSystem);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(MoveFileA(At("a.txt").c_str(), At("c.txt").c_str())) << LastError();
        ASSERT_TRUE(MoveFileA(At("c.txt").c_str(), At("a.txt").c_str())) << LastError();
        ASSERT_TRUE(MoveFileA(At("folder").c_str(), At("moved").c_str())) << LastError();
        ASSERT_TRUE(MoveFileA(At("moved").c_str(), At("folder").c_str())) << LastError();
        // Remembered or not, the fallback never replaces.
        EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("b.txt").c_str()));
        EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(MoveFileA(other.Join("o.txt").c_str(), other.Join("p.txt").c_str())) << LastError();
        ASSERT_TRUE(MoveFileA(other.Join("p.txt").c_str(), other.Join("o.txt").c_str())) << LastError();
    }
    // Asked once at most (not at all when an earlier run of this test found it out).
    EXPECT_LE(flaggedWithout, 1);
    EXPECT_EQ(flaggedWith, 6);
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "b");
    EXPECT_EQ(ReadFileBytes(other.Join("o.txt")), "other");
    flagKept.clear();
}

// A change of letter case beneath a root that ignores case, on a file system
// without RENAME_NOREPLACE (FUSE answers EINVAL). `intruder` is made with the
// new spelling just before the refusal, as another process might make it.
std::string intruder;
int Rename2WithoutFlags(int fromFd, const char *from, int toFd, const char *to, unsigned int flags) {
    if (flags == 0) return DefaultSystemCalls().renameat2(fromFd, from, toFd, to, 0);
    if (!intruder.empty()) {
        WriteFileBytes(intruder, "made meanwhile");
        intruder.clear();
    }
    errno = EINVAL;
    return -1;
}

class MissingNoReplaceBeneathARoot : public MissingCalls {
protected:
    void SetUp() override {
        MissingCalls::SetUp();
        ASSERT_TRUE(MakeFolder(At("folder"))) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(At("folder\\inner.txt"), "inner")) << LastHelperError();
        ASSERT_TRUE(florrim::posix::SetConfinementRoot(NativeFromWindowsForm(scratch.Path()).c_str(), false));
        intruder.clear();
    }
    void TearDown() override { florrim::posix::SetConfinementRoot(nullptr); }
    SystemCallOverride<decltype(SystemCallTable::renameat2)> missing_{&SystemCalls().renameat2, Rename2WithoutFlags};
};

TEST_F(MissingNoReplaceBeneathARoot, ALetterCaseChangeStillTakesEffect) {
    for (const auto &[from, to] : {std::pair<const char *, const char *>{"a.txt", "A.TXT"}, {"folder", "Folder"}}) {
        SCOPED_TRACE(from);
        ASSERT_TRUE(MoveFileA(At(from).c_str(), At(to).c_str())) << LastError();
    }
    EXPECT_EQ(NamesIn(scratch.Path()), (std::vector<std::string>{"A.TXT", "Folder"}));
    EXPECT_EQ(ReadFileBytes(At("A.TXT")), "contents of a");
    EXPECT_EQ(ReadFileBytes(At("Folder\\inner.txt")), "inner");
}

TEST_F(MissingNoReplaceBeneathARoot, ALetterCaseChangeNeverReplacesANameMadeMeanwhile) {
    for (const auto &[from, to] : {std::pair<const char *, const char *>{"a.txt", "A.TXT"}, {"folder", "Folder"}}) {
        SCOPED_TRACE(from);
        intruder = NativeFromWindowsForm(At(to));
        EXPECT_FALSE(MoveFileA(At(from).c_str(), At(to).c_str()));
        EXPECT_EQ(ReadFileBytes(At(to)), "made meanwhile");
    }
    EXPECT_EQ(NamesIn(scratch.Path()), (std::vector<std::string>{"A.TXT", "Folder", "a.txt", "folder"}));
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
    EXPECT_EQ(ReadFileBytes(At("folder\\inner.txt")), "inner");
}

} // namespace
} // namespace florrim::test
