// Fault injection under ReplaceFileContents (POSIX only): a failing write, flush, close or rename keeps the old file
// and leaves no temporary.
#include <cerrno>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "platform/posix/syscalls.h"
#include "tests/filesystem/fs_test_util.h"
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

// Counters of the replacements below; a test sets them before the call.
int writesBeforeFailure = 0;
size_t bytesOfShortWrite = 0;

ssize_t FailingWrite(int fd, const void *bytes, size_t count) {
    if (writesBeforeFailure-- > 0) {
        // A short write first, as a nearly full disk gives, then the failure.
        const size_t part = count < bytesOfShortWrite ? count : bytesOfShortWrite;
        return DefaultSystemCalls().write(fd, bytes, part == 0 ? count : part);
    }
    errno = ENOSPC;
    return -1;
}

int FailingClose(int fd) {
    DefaultSystemCalls().close(fd);
    errno = EIO;
    return -1;
}

// fsync, counted per kind; a file's or a folder's fails with EIO when asked.
int fileSyncs = 0;
int folderSyncs = 0;
bool failFileSync = false;
bool failFolderSync = false;

int CountingSync(int fd) {
    struct stat status;
    // The C library's own fstat: the table's takes the layer's wider struct stat on i386.
    if (::fstat(fd, &status) != 0) return -1;
    const bool folder = S_ISDIR(status.st_mode);
    ++(folder ? folderSyncs : fileSyncs);
    if (folder ? failFolderSync : failFileSync) {
        errno = EIO;
        return -1;
    }
    return DefaultSystemCalls().fsync(fd);
}

class ReplaceFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        file = scratch.Join("page.txt");
        ASSERT_TRUE(WriteFileBytes(file, "old contents"));
        target.SetPath(Q(file));
        text = Q(std::string(100000, 'n'));
    }

    void ExpectUntouched() {
        EXPECT_EQ(ReadFileBytes(file), "old contents");
        EXPECT_EQ(NamesIn(scratch.Path()), Names{"page.txt"});
    }

    ScratchFolder scratch;
    std::string file;
    QUIBFileSpecification target;
    QUIBString text;
};

TEST_F(ReplaceFaultTest, AFullDiskIsAFailedWrite) {
    struct Case {
        const char *name;
        int writes;
        size_t shortBytes;
    } cases[] = {
        {"the first write fails", 0, 0},
        {"a short write, then the disk is full", 1, 4096},
        {"several short writes, then the disk is full", 3, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writesBeforeFailure = c.writes;
        bytesOfShortWrite = c.shortBytes;
        {
            SystemCallOverride<decltype(SystemCallTable::write)> fail(&SystemCalls().write, FailingWrite);
            EXPECT_EQ(ReplaceFileContents(target, text), ReplaceContentsOutcome::NotWritten);
        }
        ExpectUntouched();
    }
}

TEST_F(ReplaceFaultTest, AFailingCloseIsAFailedWrite) {
    {
        SystemCallOverride<decltype(SystemCallTable::close)> fail(&SystemCalls().close, FailingClose);
        EXPECT_EQ(ReplaceFileContents(target, text), ReplaceContentsOutcome::NotWritten);
    }
    ExpectUntouched();
}

TEST_F(ReplaceFaultTest, AFailingReplaceKeepsTheOldFile) {
    {
        SystemCallOverride<decltype(SystemCallTable::renameat2)> fail(
            &SystemCalls().renameat2, [](int, const char *, int, const char *, unsigned int) -> int {
                errno = EIO;
                return -1;
            });
        EXPECT_EQ(ReplaceFileContents(target, text), ReplaceContentsOutcome::NotReplaced);
    }
    ExpectUntouched();
    // And without faults the same call goes through.
    EXPECT_EQ(ReplaceFileContents(target, text), ReplaceContentsOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(file), S(text));
}

TEST_F(ReplaceFaultTest, TheNewTextIsOnDiskBeforeItReplacesTheOldFile) {
    SystemCallOverride<decltype(SystemCallTable::fsync)> counting(&SystemCalls().fsync, CountingSync);
    fileSyncs = folderSyncs = 0;
    failFileSync = true;
    failFolderSync = false;
    EXPECT_EQ(ReplaceFileContents(target, text), ReplaceContentsOutcome::NotWritten);
    ExpectUntouched();
    EXPECT_EQ(folderSyncs, 0) << "nothing was moved";

    failFileSync = false;
    fileSyncs = 0;
    EXPECT_EQ(ReplaceFileContents(target, text), ReplaceContentsOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(file), S(text));
    EXPECT_EQ(fileSyncs, 1);
    EXPECT_EQ(folderSyncs, 1) << "the replace is written through";
}

// The one answer that does not leave the old file: the replace is made, but
// the disk failed while writing it through, so it is reported as failed.
TEST_F(ReplaceFaultTest, AFailedWriteThroughOfTheReplaceIsReported) {
    SystemCallOverride<decltype(SystemCallTable::fsync)> counting(&SystemCalls().fsync, CountingSync);
    failFileSync = false;
    failFolderSync = true;
    EXPECT_EQ(ReplaceFileContents(target, text), ReplaceContentsOutcome::NotReplaced);
    EXPECT_EQ(ReadFileBytes(file), S(text));
    EXPECT_EQ(NamesIn(scratch.Path()), Names{"page.txt"});
}

} // namespace
} // namespace florrim::test
