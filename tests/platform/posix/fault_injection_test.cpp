// Faults injected through the system-call table: full disks, other file systems, file systems without some calls.
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/beneath.h"
#include "platform/posix/errors.h"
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

// Calls counted by the replacements below; each test starts them afresh.
int writeCalls = 0;
// Zero means that no write fails, because the counter is raised before it is compared and so is at
// least 1.
int failingWrite = 0; // the write that fails, counted from 1
// Raised by both Rename2AcrossDevices and RenameFirstCrosses, so a test that uses the two in turn
// goes on with one count.
int renameCalls = 0;

// The test is for equality, so just one write fails: with failingWrite at 1, the first call gets
// ENOSPC and a second would reach the real write.
ssize_t WriteFailingOnce(int fd, const void *bytes, size_t count) {
    if (++writeCalls == failingWrite) {
        errno = ENOSPC;
        return -1;
    }
    // The real call is taken from DefaultSystemCalls, since the entry in SystemCalls is this very
    // function while the override is in place and would call itself without end.
    return DefaultSystemCalls().write(fd, bytes, count);
}

// Writes half of what is asked the first time, then fails for lack of space.
ssize_t WriteHalfThenFull(int fd, const void *bytes, size_t count) {
    // Asked for 10 bytes, this writes 5 and returns 5, an ordinary short write. The error only
    // shows when the caller comes back for the rest.
    if (++writeCalls == 1) return DefaultSystemCalls().write(fd, bytes, count / 2);
    errno = ENOSPC;
    return -1;
}

// Fails before a byte is copied, with the same errno a full disk gives to write.
ssize_t CopyRangeFull(int, off64_t *, int, off64_t *, size_t, unsigned int) {
    errno = ENOSPC;
    return -1;
}

// ENOSYS says the kernel lacks the call. That is no failure of the copy itself, so the tests
// expect the copy to carry on by read and write.
ssize_t CopyRangeMissing(int, off64_t *, int, off64_t *, size_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}

// As if the source shrank while it was copied: the end comes at once.
ssize_t CopyRangeEndsAtOnce(int, off64_t *, int, off64_t *, size_t, unsigned int) { return 0; }

// Refuses with or without flags, so even a rename within one folder fails while this is installed.
// A move that finishes by renaming a temporary file needs RenameFirstCrosses instead.
int Rename2AcrossDevices(int, const char *, int, const char *, unsigned int) {
    ++renameCalls;
    errno = EXDEV;
    return -1;
}

// As a FUSE file system answers a rename with flags; one without flags is made.
int Rename2Unsupported(int fromFd, const char *from, int toFd, const char *to, unsigned int flags) {
    // A no-replace rename needs a flag and so gets EINVAL; whoever falls back to a plain rename
    // has to find out by other means whether the target exists.
    if (flags == 0) return DefaultSystemCalls().renameat2(fromFd, from, toFd, to, 0);
    errno = EINVAL;
    return -1;
}

// EPERM is what link gives on a file system that has no hard links, which closes the way of moving
// a file by linking it to its new name.
int LinkUnsupported(int, const char *, int, const char *, int) {
    errno = EPERM;
    return -1;
}

// Only the first rename crosses file systems; later ones (a temporary file's, beside its target) do not.
int RenameFirstCrosses(int fromFd, const char *from, int toFd, const char *to, unsigned int flags) {
    if (++renameCalls == 1) {
        errno = EXDEV;
        return -1;
    }
    return DefaultSystemCalls().renameat2(fromFd, from, toFd, to, flags);
}

// Fixture that starts each test with a.txt, folder and folder\inner.txt in a scratch folder of its
// own. The tests install their faults after this set-up and mostly in inner blocks, counting on an
// override to end with its scope so that the next block meets the real call again.
class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        // The replacements are plain functions behind function pointers and can hold no state of
        // their own, so their counters are globals that would carry over from one test to the next
        // without this.
        writeCalls = 0;
        failingWrite = 0;
        renameCalls = 0;
        ASSERT_TRUE(WriteFileBytes(scratch.Join("a.txt"), "contents of a")) << LastHelperError();
        ASSERT_TRUE(MakeFolder(scratch.Join("folder"))) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(scratch.Join("folder\\inner.txt"), "inner")) << LastHelperError();
    }
    std::string At(const char *name) const { return scratch.Join(name); }
    // The names in the scratch folder, to see that nothing was left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        // The names are returned in the order the search gives them, unsorted, and the tests
        // compare them with alphabetical lists. A search that cannot start gives an empty list,
        // which fails those comparisons.
        HANDLE search = FindFirstFileA(scratch.Join("*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            std::string name = data.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(search, &data));
        FindClose(search);
        return names;
    }
    ScratchFolder scratch;
};

// Both blocks write through the same open handle: first nothing gets to the disk, then half of it
// does.
TEST_F(FaultInjection, FullDiskFailsTheWriteAndSaysHowMuchWasWritten) {
    Handle file = OpenHandle(At("a.txt"), GENERIC_WRITE, 0);
    ASSERT_TRUE(file.valid()) << LastError();
    // Starts at a number that neither write can produce, so the 0 expected below shows that a
    // failing WriteFile sets the count too.
    DWORD written = 99;
    {
        failingWrite = 1;
        SystemCallOverride<decltype(SystemCallTable::write)> full(&SystemCalls().write, WriteFailingOnce);
        EXPECT_FALSE(WriteFile(file.get(), "0123456789", 10, &written, nullptr));
        EXPECT_EQ(LastError(), ERROR_DISK_FULL);
        EXPECT_EQ(written, 0u);
    }
    {
        // The block above left the counter at 1. Without this reset WriteHalfThenFull would take
        // its first call for the second and fail at once, with 0 bytes written instead of 5.
        writeCalls = 0;
        SystemCallOverride<decltype(SystemCallTable::write)> full(&SystemCalls().write, WriteHalfThenFull);
        EXPECT_FALSE(WriteFile(file.get(), "0123456789", 10, &written, nullptr));
        EXPECT_EQ(LastError(), ERROR_DISK_FULL);
        EXPECT_EQ(written, 5u) << "a short write is a failure that says how far it got";
    }
}

// Each block copies to the same name with TRUE, which refuses an existing target. A partial copy
// left by one block would therefore also break the next, and the successful copy at the end shows
// the way is clear.
TEST_F(FaultInjection, FullDiskDuringACopyLeavesNoTarget) {
    {
        SystemCallOverride<decltype(SystemCallTable::copy_file_range)> full(&SystemCalls().copy_file_range,
                                                                            CopyRangeFull);
        EXPECT_FALSE(CopyFileA(At("a.txt").c_str(), At("copy.txt").c_str(), TRUE));
        EXPECT_EQ(LastError(), ERROR_DISK_FULL);
        EXPECT_FALSE(PathExists(At("copy.txt")));
    }
    {
        // Without copy_file_range the copy goes by read and write, and fails on the write.
        failingWrite = 1;
        // Two overrides work together here: the first pushes the copy off copy_file_range, the
        // second fails the write it turns to. The write counter is still 0 from SetUp, so the
        // first write is the one that fails.
        SystemCallOverride<decltype(SystemCallTable::copy_file_range)> missing(&SystemCalls().copy_file_range,
                                                                               CopyRangeMissing);
        SystemCallOverride<decltype(SystemCallTable::write)> full(&SystemCalls().write, WriteFailingOnce);
        EXPECT_FALSE(CopyFileA(At("a.txt").c_str(), At("copy.txt").c_str(), TRUE));
        EXPECT_EQ(LastError(), ERROR_DISK_FULL);
        EXPECT_FALSE(PathExists(At("copy.txt")));
    }
    {
        // A copy shorter than its source is no copy.
        SystemCallOverride<decltype(SystemCallTable::copy_file_range)> short_(&SystemCalls().copy_file_range,
                                                                              CopyRangeEndsAtOnce);
        // The source has 13 bytes and the copy ends after 0. No system call failed, so there is no
        // errno to translate and the general failure is reported.
        EXPECT_FALSE(CopyFileA(At("a.txt").c_str(), At("copy.txt").c_str(), TRUE));
        EXPECT_EQ(LastError(), ERROR_GEN_FAILURE);
        EXPECT_FALSE(PathExists(At("copy.txt")));
    }
    {
        SystemCallOverride<decltype(SystemCallTable::copy_file_range)> missing(&SystemCalls().copy_file_range,
                                                                               CopyRangeMissing);
        EXPECT_TRUE(CopyFileA(At("a.txt").c_str(), At("copy.txt").c_str(), TRUE)) << LastError();
        EXPECT_EQ(ReadFileBytes(At("copy.txt")), "contents of a");
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
}

// A file can be copied and its original deleted, but a folder is not copied with its contents, so
// the move of a folder reports the rename's own error.
TEST_F(FaultInjection, RenameAcrossFileSystemsCopiesAFileAndRefusesAFolder) {
    SystemCallOverride<decltype(SystemCallTable::renameat2)> crossing2(&SystemCalls().renameat2, Rename2AcrossDevices);
    EXPECT_FALSE(MoveFileA(At("folder").c_str(), At("moved-folder").c_str()));
    EXPECT_EQ(LastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(ReadFileBytes(At("folder\\inner.txt")), "inner");

    // With flags of 0 MOVEFILE_COPY_ALLOWED is missing, so the copy is not tried and the error
    // comes back. MoveFileA below allows the copy, and the same move succeeds.
    EXPECT_FALSE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), 0));
    EXPECT_EQ(LastError(), ERROR_NOT_SAME_DEVICE);

    EXPECT_TRUE(MoveFileA(At("a.txt").c_str(), At("b.txt").c_str())) << LastError();
    EXPECT_GT(renameCalls, 0) << "the rename was tried first";
    EXPECT_FALSE(PathExists(At("a.txt")));
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "contents of a");
}

TEST_F(FaultInjection, FailedMoveAcrossFileSystemsKeepsTheSourceAndLeavesNothing) {
    SystemCallOverride<decltype(SystemCallTable::renameat2)> crossing2(&SystemCalls().renameat2, Rename2AcrossDevices);
    {
        SystemCallOverride<decltype(SystemCallTable::copy_file_range)> full(&SystemCalls().copy_file_range,
                                                                            CopyRangeFull);
        EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("b.txt").c_str()));
        EXPECT_EQ(LastError(), ERROR_DISK_FULL);
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
    // The whole list is compared, not just b.txt, so that a leftover under a temporary name would
    // show as well.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "folder"}));
}

// The first unlink (removing the moved file's original) fails; the rest pass.
int unlinkCalls = 0;
// Failing only the first call matters: taking back the copy needs an unlink too, and that second
// one has to succeed.
int UnlinkFailingFirst(int folder, const char *name, int flags) {
    if (++unlinkCalls == 1) {
        errno = EACCES;
        return -1;
    }
    return DefaultSystemCalls().unlinkat(folder, name, flags);
}

TEST_F(FaultInjection, MoveThatCannotRemoveItsOriginalTakesTheCopyBack) {
    // SetUp does not reset this counter, so the test does it before the override goes in.
    unlinkCalls = 0;
    SystemCallOverride<decltype(SystemCallTable::renameat2)> crossing2(&SystemCalls().renameat2, Rename2AcrossDevices);
    SystemCallOverride<decltype(SystemCallTable::unlinkat)> refused(&SystemCalls().unlinkat, UnlinkFailingFirst);
    EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("b.txt").c_str()));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "folder"}));
}

TEST_F(FaultInjection, ReplacingAcrossFileSystemsGoesThroughATemporaryFile) {
    ASSERT_TRUE(WriteFileBytes(At("b.txt"), "old b")) << LastHelperError();
    SystemCallOverride<decltype(SystemCallTable::renameat2)> crossing2(&SystemCalls().renameat2, Rename2AcrossDevices);
    {
        // This inner override hides the outer one during the move. The first rename gets EXDEV,
        // the file is copied to a temporary name beside b.txt, and the second rename, a real one,
        // puts it over b.txt.
        SystemCallOverride<decltype(SystemCallTable::renameat2)> crossing(&SystemCalls().renameat2, RenameFirstCrosses);
        EXPECT_TRUE(
            MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            << LastError();
    }
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "contents of a");
    // The temporary file has become b.txt, so neither its name nor a.txt may remain.
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "folder"}));
}

TEST_F(FaultInjection, WithoutNoReplaceRenamesMovesStillNeverReplace) {
    ASSERT_TRUE(WriteFileBytes(At("b.txt"), "b")) << LastHelperError();
    ASSERT_TRUE(MakeFolder(At("empty"))) << LastHelperError();
    SystemCallOverride<decltype(SystemCallTable::renameat2)> unsupported(&SystemCalls().renameat2, Rename2Unsupported);
    for (bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks ? "with hard links" : "without hard links");
        // In the first pass the real linkat is installed over itself, so that both passes run
        // through the same code and differ only in whether links work.
        SystemCallOverride<decltype(SystemCallTable::linkat)> links(
            &SystemCalls().linkat, hardLinks ? DefaultSystemCalls().linkat : LinkUnsupported);
        EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("b.txt").c_str()));
        EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
        // The target is an empty folder on purpose: a plain POSIX rename replaces one without
        // complaint, so a fall-back that relied on the rename to refuse would fail here.
        EXPECT_FALSE(MoveFileA(At("folder").c_str(), At("empty").c_str()));
        EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
        EXPECT_EQ(ReadFileBytes(At("b.txt")), "b");

        // Each item is moved to a free name and back again, so that the second pass finds the same
        // names as the first.
        EXPECT_TRUE(MoveFileA(At("a.txt").c_str(), At("c.txt").c_str())) << LastError();
        EXPECT_TRUE(MoveFileA(At("c.txt").c_str(), At("a.txt").c_str())) << LastError();
        EXPECT_TRUE(MoveFileA(At("folder").c_str(), At("other").c_str())) << LastError();
        EXPECT_TRUE(MoveFileA(At("other").c_str(), At("folder").c_str())) << LastError();
        EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
        EXPECT_EQ(ReadFileBytes(At("folder\\inner.txt")), "inner");
        EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "empty", "folder"}));
    }
}

// The table's entry `Entry` failing with an I/O error while `call` runs.
template <auto Entry> struct FailingWithIo;
// The specialization takes the return and parameter types from the table entry itself, so Call has
// exactly the signature the entry needs and one template serves for openat, mkdirat and the
// others.
template <typename R, typename... A, R (*SystemCallTable::*Entry)(A...)> struct FailingWithIo<Entry> {
    static R Call(A...) {
        errno = EIO;
        return static_cast<R>(-1);
    }
};
// The override is made inside the returned function, so the entry is replaced only while that
// function runs. Building the list of cases leaves the table as it was.
template <auto Entry> std::function<bool()> WithIoError(std::function<bool()> call) {
    return [call] {
        // decltype of the entry reached through a member pointer is a reference type, and the
        // override needs the plain function pointer type, hence remove_reference_t.
        SystemCallOverride<std::remove_reference_t<decltype(SystemCalls().*Entry)>> failing(
            &(SystemCalls().*Entry), &FailingWithIo<Entry>::Call);
        return call();
    };
}

// Confined or not, a call on a path reaches the system through the same
// entries of the table, so that a fault injected there is that call's failure.
TEST_F(FaultInjection, ConfinedOrNotEveryCallOnAPathGoesThroughTheTable) {
    ASSERT_TRUE(MakeFolder(At("empty"))) << LastHelperError();
    using T = SystemCallTable;
    // Each run returns true when the Win32 call succeeds, so a true result means that the call
    // reached the system without passing the entry named beside it.
    const struct {
        const char *call;
        std::function<bool()> run;
    } cases[] = {
        {"CreateFileA (openat)",
         WithIoError<&T::openat>([this] { return OpenHandle(At("a.txt"), GENERIC_READ, 0).valid(); })},
        {"GetFileAttributesA (fstatat)", WithIoError<&T::fstatat>([this] {
             return GetFileAttributesA(At("a.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
         })},
        {"SetFileAttributesA (fchmodat)", WithIoError<&T::fchmodat>([this] {
             return SetFileAttributesA(At("a.txt").c_str(), FILE_ATTRIBUTE_READONLY) != FALSE;
         })},
        {"CreateDirectoryA (mkdirat)",
         WithIoError<&T::mkdirat>([this] { return CreateDirectoryA(At("new").c_str(), nullptr) != FALSE; })},
        {"RemoveDirectoryA (unlinkat)",
         WithIoError<&T::unlinkat>([this] { return RemoveDirectoryA(At("empty").c_str()) != FALSE; })},
        {"DeleteFileA (unlinkat)",
         WithIoError<&T::unlinkat>([this] { return DeleteFileA(At("a.txt").c_str()) != FALSE; })},
        {"MoveFileA (renameat2)",
         WithIoError<&T::renameat2>([this] { return MoveFileA(At("a.txt").c_str(), At("b.txt").c_str()) != FALSE; })},
    };
    // The same files serve both rounds, because a call that fails as it should changes nothing.
    // The checks after the loop confirm that.
    for (bool confined : {false, true}) {
        SCOPED_TRACE(confined ? "beneath a root" : "unconfined");
        if (confined) {
            ASSERT_TRUE(florrim::posix::SetConfinementRoot(NativeFromWindowsForm(scratch.Path()).c_str()));
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(c.call);
            EXPECT_FALSE(c.run());
            EXPECT_EQ(LastError(), ERROR_IO_DEVICE);
        }
        // The root outlives the loop's scope and the fixture does not clear it, so it is taken off
        // here, before the final checks and the tests that follow.
        florrim::posix::SetConfinementRoot(nullptr);
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
    EXPECT_EQ(GetFileAttributesA(At("a.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "empty", "folder"}));
}

// fsync of folders and of files, told apart and counted; each kind fails with
// its own errno when that is set.
int folderSyncs = 0;
// Counts the syncs of anything that is not a folder.
int fileSyncs = 0;
int folderSyncErrno = 0;
int fileSyncErrno = 0;
// Tells the two kinds apart by asking the descriptor itself. The count goes up before the failure
// is decided, so a sync made to fail is counted as well; with no errno set the real fsync runs.
int SyncCountingAndFailing(int fd) {
    struct stat status;
    // The C library's own fstat: the table's takes the layer's wider struct stat on i386.
    if (::fstat(fd, &status) != 0) return -1;
    const bool folder = S_ISDIR(status.st_mode);
    ++(folder ? folderSyncs : fileSyncs);
    const int failure = folder ? folderSyncErrno : fileSyncErrno;
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return DefaultSystemCalls().fsync(fd);
}

// Fixture for flushing and write-through moves. The fsync override is a member, so it is in place
// before SetUp runs and lasts for the whole test, and a test steers it through the two errno
// variables.
class WriteThrough : public FaultInjection {
protected:
    void SetUp() override {
        // The base set-up creates files with the override already active, so the counters are
        // zeroed after it and not before.
        FaultInjection::SetUp();
        folderSyncs = fileSyncs = folderSyncErrno = fileSyncErrno = 0;
    }
    SystemCallOverride<decltype(SystemCallTable::fsync)> sync_{&SystemCalls().fsync, SyncCountingAndFailing};
};

TEST_F(WriteThrough, FlushingIsFsyncAndReportsItsFailure) {
    Handle file = OpenHandle(At("a.txt"), GENERIC_WRITE, 0);
    ASSERT_TRUE(file.valid()) << LastError();
    EXPECT_TRUE(FlushFileBuffers(file.get())) << LastError();
    EXPECT_EQ(fileSyncs, 1);
    fileSyncErrno = EIO;
    EXPECT_FALSE(FlushFileBuffers(file.get()));
    EXPECT_EQ(LastError(), ERROR_IO_DEVICE);
}

// Follows one file through several moves and resets only the folder count between them, so the
// file count checked later covers the first three moves together.
TEST_F(WriteThrough, AMoveSyncsEachFolderItChanged) {
    const DWORD kReplaceThrough = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    ASSERT_TRUE(WriteFileBytes(At("b.txt"), "b")) << LastHelperError();
    EXPECT_TRUE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), kReplaceThrough)) << LastError();
    EXPECT_EQ(folderSyncs, 1) << "one folder changed";
    folderSyncs = 0;
    EXPECT_TRUE(MoveFileExA(At("b.txt").c_str(), At("folder\\b.txt").c_str(), kReplaceThrough)) << LastError();
    EXPECT_EQ(folderSyncs, 2) << "the target's folder and the source's";
    folderSyncs = 0;
    // This move also changes two folders, but without MOVEFILE_WRITE_THROUGH it must sync neither.
    EXPECT_TRUE(MoveFileExA(At("folder\\b.txt").c_str(), At("c.txt").c_str(), 0)) << LastError();
    EXPECT_EQ(folderSyncs, 0) << "only when asked";
    EXPECT_EQ(fileSyncs, 0) << "a rename writes no file data";

    // A file system that cannot sync a folder at all has nothing more to do.
    folderSyncErrno = EINVAL;
    // EINVAL from a folder's fsync is taken as "not supported here" and the move succeeds, whereas
    // EIO in the next test makes it fail.
    EXPECT_TRUE(MoveFileExA(At("c.txt").c_str(), At("d.txt").c_str(), kReplaceThrough)) << LastError();
    EXPECT_EQ(ReadFileBytes(At("d.txt")), "contents of a");
}

// The rename cannot be taken back once made, so a folder sync that fails after
// it reports the failure with the item already under its new name.
TEST_F(WriteThrough, AFailedFolderSyncAfterTheRenameIsAFailureWithTheMoveMade) {
    folderSyncErrno = EIO;
    EXPECT_FALSE(
        MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(LastError(), ERROR_IO_DEVICE);
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "contents of a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "folder"}));
}

// O_DIRECTORY marks the opens that insist on a folder; opens without it go to the real call.
int OpenFolderRefused(int folder, const char *name, int flags, mode_t mode) {
    if ((flags & O_DIRECTORY) != 0) {
        errno = EACCES;
        return -1;
    }
    return DefaultSystemCalls().openat(folder, name, flags, mode);
}

// The folder to be synced has to be opened before the rename. Were it opened afterwards, the
// refusal would come with the move already made, as in the test above.
TEST_F(WriteThrough, AFolderThatCannotBeOpenedRefusesTheMoveWithNothingDone) {
    {
        SystemCallOverride<decltype(SystemCallTable::openat)> refused(&SystemCalls().openat, OpenFolderRefused);
        EXPECT_FALSE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), MOVEFILE_WRITE_THROUGH));
        EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "folder"}));
}

// The failures are set one step at a time to prove the order: sync the copy's data, sync its
// folder, and only then remove the original. A failure at either sync has to remove the copy and
// keep a.txt.
TEST_F(WriteThrough, AcrossFileSystemsTheCopyIsOnDiskBeforeTheOriginalGoes) {
    SystemCallOverride<decltype(SystemCallTable::renameat2)> crossing2(&SystemCalls().renameat2, Rename2AcrossDevices);
    const DWORD kCopyThrough = MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    for (int failing : {EIO, ENOSPC}) {
        SCOPED_TRACE(failing);
        fileSyncErrno = failing;
        EXPECT_FALSE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), kCopyThrough));
        // The expected code comes from the errno table, so it changes with the round:
        // ERROR_IO_DEVICE for EIO, ERROR_DISK_FULL for ENOSPC.
        EXPECT_EQ(LastError(), static_cast<long>(florrim::posix::Win32ErrorFromErrno(failing)));
        EXPECT_EQ(ReadFileBytes(At("a.txt")), "contents of a");
        EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "folder"}));
    }
    fileSyncErrno = 0;
    folderSyncErrno = EIO;
    EXPECT_FALSE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), kCopyThrough))
        << "the copy's name is not known to be on disk";
    // Unlike a rename, a copy can still be taken back at this point, because the original has not
    // been removed.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "folder"}));
    folderSyncErrno = 0;
    // The failed attempts above were counted too, so both counts start again before the move that
    // is to succeed.
    fileSyncs = folderSyncs = 0;
    EXPECT_TRUE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), kCopyThrough)) << LastError();
    EXPECT_EQ(fileSyncs, 1);
    EXPECT_EQ(folderSyncs, 1) << "the copy's folder, which is the original's too here";
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "contents of a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "folder"}));
}

// Takes every lock and finds every byte free, as a file system that keeps
// locks per process (or none) looks to handles of one process.
int LocksIgnored(int, int command, struct flock *lock) {
    // F_OFD_GETLK answers by writing into the caller's struct, with F_UNLCK meaning that nothing
    // stands in the way. For the commands that set a lock, returning 0 is enough to say it was
    // granted.
    if (command == F_OFD_GETLK) lock->l_type = F_UNLCK;
    return 0;
}

// Where locks are kept per process (some network file systems), handles of one
// process would not see each other; the registry of open handles still does.
TEST_F(FaultInjection, SharingInsideTheProcessDoesNotRestOnFileLocks) {
    SystemCallOverride<decltype(SystemCallTable::ofdlock)> ignored(&SystemCalls().ofdlock, LocksIgnored);
    Handle reader = OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.valid()) << LastError();
    Handle second = OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ);
    EXPECT_TRUE(second.valid()) << LastError();
    // This would-be writer is refused because the two open handles share reading only. They do not
    // share deletion either, which is why the delete and the move below are refused.
    EXPECT_FALSE(OpenHandle(At("a.txt"), GENERIC_WRITE, 0).valid());
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA(At("a.txt").c_str()));
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileA(At("a.txt").c_str(), At("b.txt").c_str()));
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    // Both readers have to be closed first, since the next handle asks for writing and shares
    // nothing.
    reader.Close();
    second.Close();
    Handle writer = OpenHandle(At("a.txt"), GENERIC_WRITE, 0);
    EXPECT_TRUE(writer.valid()) << LastError();
    EXPECT_FALSE(OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ).valid());
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    // The copy has to read its source, and the open writer shares no reading.
    EXPECT_FALSE(CopyFileA(At("a.txt").c_str(), At("copy.txt").c_str(), TRUE));
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
}

// Refuses to open anything for reading and writing, as for a file its owner may write but not read.
int OpenWithoutReading(int folder, const char *name, int flags, mode_t mode) {
    // The access mode is a value under a mask and not a set of flags, so it is compared whole.
    // Only O_RDWR is refused; opening for writing alone still works, which is what the writer
    // falls back to.
    if ((flags & O_ACCMODE) == O_RDWR) {
        errno = EACCES;
        return -1;
    }
    return DefaultSystemCalls().openat(folder, name, flags, mode);
}

// A handle for writing is opened for reading too where it may be, so that it
// holds shared locks; where it may not, it still opens and writes, and its
// sharing still holds (with locks that may refuse more than Windows would).
TEST_F(FaultInjection, AWriterThatCannotReadStillOpensAndShares) {
    SystemCallOverride<decltype(SystemCallTable::openat)> unreadable(&SystemCalls().openat, OpenWithoutReading);
    Handle writer = OpenHandle(At("a.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.valid()) << LastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer.get(), "new!", 4, &written, nullptr)) << LastError();
    EXPECT_FALSE(OpenHandle(At("a.txt"), GENERIC_READ, FILE_SHARE_READ).valid()) << "shares no writing";
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    // The sharing asked for here suits the open writer, so the refusal can only come from the
    // access, and the code is ERROR_ACCESS_DENIED instead of a sharing violation.
    EXPECT_FALSE(OpenHandle(At("a.txt"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED) << "asks to read what it may not";
    writer.Close();
    // The 4 bytes went over "cont" at the start and the other 9 stayed, so the fall-back open did
    // not truncate the file.
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "new!ents of a");
}

} // namespace
} // namespace florrim::test
