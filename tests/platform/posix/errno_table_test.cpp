// The one table that turns errno into Win32 error codes.
#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "platform/posix/errors.h"
#include "tests/platform/platform_test.h"

namespace florrim::test {
namespace {

using florrim::posix::kErrnoTable;
using florrim::posix::kErrnoTableSize;
using florrim::posix::Win32ErrorFromErrno;

// The table is checked against itself: a number already in the set fails the first check, and a
// pair of entries giving one number two codes fails the second too, since the look-up has one
// answer per number. On Linux EAGAIN and EWOULDBLOCK are one number, so only one of them can be
// listed.
TEST(ErrnoTable, EachErrnoOnceAndEveryEntryIsWhatTheLookUpAnswers) {
    std::set<int> seen;
    for (size_t i = 0; i < kErrnoTableSize; ++i) {
        SCOPED_TRACE(kErrnoTable[i].errnoValue);
        EXPECT_TRUE(seen.insert(kErrnoTable[i].errnoValue).second) << "listed twice";
        EXPECT_EQ(Win32ErrorFromErrno(kErrnoTable[i].errnoValue), kErrnoTable[i].error);
        // Only "no error" means success.
        EXPECT_EQ(kErrnoTable[i].error == ERROR_SUCCESS, kErrnoTable[i].errnoValue == 0);
    }
}

TEST(ErrnoTable, TheCodesTheModuleAndItsTestsRelyOn) {
    // The expected codes are held as long and the look-up's result is cast to long below, so that
    // both sides of the comparison have the same signed type.
    struct {
        int errnoValue;
        long error;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EROFS, ERROR_WRITE_PROTECT},
        {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOSPC, ERROR_DISK_FULL},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EIO, ERROR_IO_DEVICE},
        {ESTALE, ERROR_FILE_NOT_FOUND},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.errnoValue);
        EXPECT_EQ(static_cast<long>(Win32ErrorFromErrno(each.errnoValue)), each.error);
    }
}

TEST(ErrnoTable, AnUnlistedErrnoIsAGeneralFailureNotSuccess) {
    // EPROTO is a real errno that has to stay out of the table, or map to the same general
    // failure, for this to pass. The other two, one of them negative, check that the look-up copes
    // with any int.
    for (int unlisted : {EPROTO, 4095, -1}) {
        SCOPED_TRACE(unlisted);
        EXPECT_EQ(static_cast<long>(Win32ErrorFromErrno(unlisted)), ERROR_GEN_FAILURE);
    }
}

} // namespace
} // namespace florrim::test
