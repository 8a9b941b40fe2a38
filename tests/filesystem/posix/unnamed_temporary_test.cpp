// Write mode's temporary on Linux: unnamed while it is written, a named one where the file system cannot make unnamed
// files, and a named one left by a dead writer removed by the next write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "filesystem/file_operations.h"
#include "platform/posix/beneath.h"
#include "platform/posix/syscalls.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/posix/posix_helpers.h"
#include "tests/support/scratch.h"

using florrim::filesystem::ReplaceContentsOutcome;
using florrim::filesystem::ReplaceFileContents;

namespace florrim::test {
namespace {

using florrim::posix::DefaultSystemCalls;
using florrim::posix::SystemCallOverride;
using florrim::posix::SystemCalls;
using florrim::posix::SystemCallTable;

using Names = std::vector<std::string>;

// What the folder held when the temporary's contents were first written.
std::string watchedFolder;
Names seenWhileWriting;
bool seen = false;

ssize_t WatchingWrite(int fd, const void *bytes, size_t count) {
    if (!seen) {
        seen = true;
        seenWhileWriting = NamesIn(watchedFolder);
    }
    return DefaultSystemCalls().write(fd, bytes, count);
}

// O_TMPFILE refused as a file system without it refuses it.
int refusal = 0;

int OpenAtWithoutUnnamed(int folder, const char *name, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = refusal;
        return -1;
    }
    return DefaultSystemCalls().openat(folder, name, flags, mode);
}

int OpenAt2WithoutUnnamed(int folder, const char *name, int flags, mode_t mode, unsigned long long resolve) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = refusal;
        return -1;
    }
    return DefaultSystemCalls().openat2(folder, name, flags, mode, resolve);
}

// Makes every way the layer opens a file refuse O_TMPFILE with `error` for the object's lifetime.
class NoUnnamedFiles {
public:
    explicit NoUnnamedFiles(int error)
        : openat_(&SystemCalls().openat, OpenAtWithoutUnnamed),
          openat2_(&SystemCalls().openat2, OpenAt2WithoutUnnamed) {
        refusal = error;
    }

private:
    SystemCallOverride<decltype(SystemCallTable::openat)> openat_;
    SystemCallOverride<decltype(SystemCallTable::openat2)> openat2_;
};

// Each test runs with no confinement root and with its folder as the root.
class UnnamedTemporaryTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        if (GetParam()) {
            ASSERT_TRUE(florrim::posix::SetConfinementRoot(NativeFromWindowsForm(scratch.Path()).c_str()));
        }
        watchedFolder = scratch.Path();
        seen = false;
        seenWhileWriting.clear();
    }
    void TearDown() override { florrim::posix::SetConfinementRoot(nullptr); }

    ScratchFolder scratch;
};

TEST_P(UnnamedTemporaryTest, TheTemporaryHasNoNameWhileItIsWritten) {
    const std::string file = scratch.Join("page.txt");
    ASSERT_TRUE(WriteFileBytes(file, "old"));
    {
        SystemCallOverride<decltype(SystemCallTable::write)> watch(&SystemCalls().write, WatchingWrite);
        ASSERT_EQ(ReplaceFileContents(FileAt(file), Q("new contents")), ReplaceContentsOutcome::Replaced);
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(seenWhileWriting, Names{"page.txt"});
    EXPECT_EQ(ReadFileBytes(file), "new contents");
    EXPECT_EQ(NamesIn(scratch.Path()), Names{"page.txt"});
    // A file made where there was none comes into being by the same way.
    const std::string made = scratch.Join("sub\\made.txt");
    EXPECT_EQ(ReplaceFileContents(FileAt(made), Q("made")), ReplaceContentsOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(made), "made");
    EXPECT_EQ(NamesIn(scratch.Join("sub")), Names{"made.txt"});
}

TEST_P(UnnamedTemporaryTest, AFileSystemWithoutUnnamedFilesGetsANamedTemporary) {
    // What a kernel or file system without O_TMPFILE answers.
    for (const int error : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(strerror(error));
        const std::string file = scratch.Join("page.txt");
        ASSERT_TRUE(WriteFileBytes(file, "old"));
        seen = false;
        {
            NoUnnamedFiles none(error);
            SystemCallOverride<decltype(SystemCallTable::write)> watch(&SystemCalls().write, WatchingWrite);
            ASSERT_EQ(ReplaceFileContents(FileAt(file), Q("new contents")), ReplaceContentsOutcome::Replaced);
        }
        ASSERT_TRUE(seen);
        ASSERT_EQ(seenWhileWriting.size(), 2u);
        EXPECT_TRUE(IsTemporaryName(seenWhileWriting[0])) << seenWhileWriting[0];
        EXPECT_EQ(ReadFileBytes(file), "new contents");
        EXPECT_EQ(NamesIn(scratch.Path()), Names{"page.txt"});
    }
}

// Linking an unnamed file refused as a file system without hard links refuses
// it (EPERM, EOPNOTSUPP), or as a process refuses it that has neither the right
// to link a descriptor nor /proc to link it through (ENOENT both ways).
int linkRefusal = 0;
int LinkAtRefusingUnnamed(int fromFolder, const char *from, int toFolder, const char *to, int flags) {
    if ((flags & (AT_EMPTY_PATH | AT_SYMLINK_FOLLOW)) != 0) {
        errno = linkRefusal;
        return -1;
    }
    return DefaultSystemCalls().linkat(fromFolder, from, toFolder, to, flags);
}

TEST_P(UnnamedTemporaryTest, AnUnnamedFileThatCannotBeNamedGivesWayToANamedTemporary) {
    const std::string file = scratch.Join("page.txt");
    for (const int error : {EPERM, EOPNOTSUPP, ENOENT}) {
        SCOPED_TRACE(strerror(error));
        ASSERT_TRUE(WriteFileBytes(file, "old"));
        linkRefusal = error;
        SystemCallOverride<decltype(SystemCallTable::linkat)> refused(&SystemCalls().linkat, LinkAtRefusingUnnamed);
        ASSERT_EQ(ReplaceFileContents(FileAt(file), Q("new contents")), ReplaceContentsOutcome::Replaced);
        EXPECT_EQ(ReadFileBytes(file), "new contents");
        EXPECT_EQ(NamesIn(scratch.Path()), Names{"page.txt"});
    }
}

// Whether the process has the file open, read from /proc without touching
// the file (a lock taken to ask could itself make the writer's open fail).
bool HasOpen(pid_t process, const std::string &path) {
    const std::string wanted = NativeFromWindowsForm(path);
    std::error_code error;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    for (std::filesystem::directory_iterator it(descriptors, error), end; !error && it != end; it.increment(error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(it->path(), unreadable).string() == wanted) return true;
    }
    return false;
}

// Whether some process holds a lock on the file: the writer's claim, which
// it takes after creating the file and before writing to it. Read from
// /proc/locks, again without touching the file.
bool IsClaimed(const std::string &path) {
    struct stat status;
    if (stat(NativeFromWindowsForm(path).c_str(), &status) != 0) return false;
    std::ostringstream wanted;
    wanted << std::hex << std::setfill('0') << std::setw(2) << major(status.st_dev) << ':' << std::setw(2)
           << minor(status.st_dev) << ':' << std::dec << status.st_ino;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, type, owner, file;
        if (fields >> number >> kind >> advisory >> type >> owner >> file && kind == "OFDLCK" && file == wanted.str())
            return true;
    }
    return false;
}

bool Touch(const std::string &path) {
    return utimensat(AT_FDCWD, NativeFromWindowsForm(path).c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

// Where the temporary has a name (a file system without unnamed files, and
// Windows): a writer stopped in the middle of its write keeps its
// temporary, however old; once it is dead, the temporary goes with the next
// write that finds it old enough. Files that only look like temporaries stay.
TEST_P(UnnamedTemporaryTest, ANamedTemporaryGoesOnlyOnceItsWriterIsGone) {
    const std::string file = scratch.Join("page.txt");
    const std::string other = scratch.Join("other.txt");
    const char *lookalikes[] = {".~0123456789abcdeg", ".~0123456789abcde", ".~0123456789abcdef0", "x.~0123456789abcdef",
                                ".~0123456789abcdef"};
    for (const char *name : lookalikes) {
        ASSERT_TRUE(WriteFileBytes(scratch.Join(name), "kept"));
        ASSERT_TRUE(Age(scratch.Join(name)));
    }
    const std::string newContents(48 * 1024 * 1024, 'n');
    std::string temporary;
    pid_t writer = -1;
    // Catch a child while it writes its temporary: it holds it open and
    // claimed then. The claim is waited for, not only the open: between the
    // two the file is anyone's to remove, and the writer, finding its name
    // gone once it has claimed it, makes another (see the next test).
    for (int attempt = 0; attempt < 10 && temporary.empty(); ++attempt) {
        ASSERT_TRUE(WriteFileBytes(file, "old"));
        writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            NoUnnamedFiles none(EOPNOTSUPP);
            ReplaceFileContents(FileAt(file), Q(newContents));
            _exit(0);
        }
        bool stopped = false;
        // Until it is caught or has finished.
        while (!stopped) {
            for (const std::string &name : NamesIn(scratch.Path())) {
                if (IsTemporaryName(name) && HasOpen(writer, scratch.Join(name)) && IsClaimed(scratch.Join(name))) {
                    kill(writer, SIGSTOP);
                    waitpid(writer, nullptr, WUNTRACED);
                    stopped = true;
                    // Still open once stopped: it is in the middle of its write.
                    if (HasOpen(writer, scratch.Join(name))) temporary = name;
                    break;
                }
            }
            if (stopped || waitpid(writer, nullptr, WNOHANG) == writer) break;
            usleep(100);
        }
        if (temporary.empty()) {
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
            // What the missed writer left is no part of this test.
            for (const std::string &name : NamesIn(scratch.Path())) {
                if (IsTemporaryName(name) &&
                    std::find(std::begin(lookalikes), std::end(lookalikes), name) == std::end(lookalikes)) {
                    unlink(NativeFromWindowsForm(scratch.Join(name)).c_str());
                }
            }
        }
    }
    ASSERT_FALSE(temporary.empty()) << "no writer was caught in the middle of its write";
    const std::string temporaryPath = scratch.Join(temporary);

    ASSERT_TRUE(Age(temporaryPath));
    EXPECT_EQ(ReplaceFileContents(FileAt(other), Q("other")), ReplaceContentsOutcome::Replaced);
    EXPECT_TRUE(PathExists(temporaryPath)) << "a live writer's temporary is never removed";

    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ASSERT_TRUE(Touch(temporaryPath));
    EXPECT_EQ(ReplaceFileContents(FileAt(other), Q("other")), ReplaceContentsOutcome::Replaced);
    EXPECT_TRUE(PathExists(temporaryPath)) << "one written moments ago may be about to be put in place";

    ASSERT_TRUE(Age(temporaryPath));
    EXPECT_EQ(ReplaceFileContents(FileAt(other), Q("other")), ReplaceContentsOutcome::Replaced);
    EXPECT_FALSE(PathExists(temporaryPath));
    EXPECT_EQ(ReadFileBytes(file), "old");
    Names expected{"other.txt", "page.txt"};
    for (const char *name : lookalikes)
        expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(scratch.Path()), expected);
}

// The moment between a writer's open of its named temporary and its claim,
// made to happen every time: another process's write into the folder finds
// the temporary old and held by nobody, removes it, and a third writer takes
// the freed name. The first writer, once it holds its claim, finds that its
// name no longer leads to its file and makes another under a free name: its
// contents go in place, and nobody else's file is moved or removed.
int helperRequests = -1; // the helper process's end of its two pipes
int helperReplies = -1;
pid_t writerProcess = -1;
bool interposed = false;

int CleanUpBeforeTheClaim(int fd, int command, struct flock *lock) {
    if (!interposed && getpid() == writerProcess && command == F_OFD_SETLK) {
        interposed = true;
        char done = 0;
        if (write(helperRequests, "go", 2) != 2 || read(helperReplies, &done, 1) != 1) done = 0;
        if (done != 'y') ADD_FAILURE() << "the other writers did not step in";
    }
    return DefaultSystemCalls().ofdlock(fd, command, lock);
}

TEST_P(UnnamedTemporaryTest, AWriterWhoseTemporaryGoesBeforeItsClaimMakesAnother) {
    const std::string file = scratch.Join("page.txt");
    const std::string other = scratch.Join("other.txt");
    ASSERT_TRUE(WriteFileBytes(file, "old"));
    int requests[2], replies[2];
    ASSERT_EQ(pipe(requests), 0);
    ASSERT_EQ(pipe(replies), 0);
    // The other writers, in a process of their own, made before anything is interposed.
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        char go[2];
        if (read(requests[0], go, 2) != 2) _exit(1);
        Names names = NamesIn(scratch.Path());
        std::string temporary;
        for (const std::string &name : names) {
            if (IsTemporaryName(name)) temporary = name;
        }
        const std::string path = scratch.Join(temporary);
        const bool removed = !temporary.empty() && Age(path) &&
                             ReplaceFileContents(FileAt(other), Q("other")) == ReplaceContentsOutcome::Replaced &&
                             !PathExists(path);
        // Another writer's temporary, under the name just freed.
        const bool taken = removed && WriteFileBytes(path, "another writer's");
        const char reply = taken ? 'y' : 'n';
        _exit(write(replies[1], &reply, 1) == 1 ? 0 : 1);
    }
    std::string taken;
    {
        NoUnnamedFiles none(EOPNOTSUPP);
        writerProcess = getpid();
        interposed = false;
        helperRequests = requests[1];
        helperReplies = replies[0];
        SystemCallOverride<decltype(SystemCallTable::ofdlock)> cleanUp(&SystemCalls().ofdlock, CleanUpBeforeTheClaim);
        EXPECT_EQ(ReplaceFileContents(FileAt(file), Q("new contents")), ReplaceContentsOutcome::Replaced);
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int end : {requests[0], requests[1], replies[0], replies[1]})
        close(end);
    ASSERT_TRUE(interposed);
    EXPECT_EQ(ReadFileBytes(file), "new contents");
    EXPECT_EQ(ReadFileBytes(other), "other");
    // The third writer's temporary is where it put it, untouched.
    for (const std::string &name : NamesIn(scratch.Path())) {
        if (IsTemporaryName(name)) taken = name;
    }
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(ReadFileBytes(scratch.Join(taken)), "another writer's");
    EXPECT_EQ(NamesIn(scratch.Path()), (Names{taken, "other.txt", "page.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Roots, UnnamedTemporaryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Confined" : "Unconfined");
                         });

} // namespace
} // namespace florrim::test
