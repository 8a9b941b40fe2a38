// The errno table, the per-thread last error and the per-thread record of the last failed call.
#include "platform/posix/errors.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace florrim::posix {

// Where one errno can mean several Win32 codes, the table holds the common one
// and the calling function says otherwise (CreateFileA answers ERROR_FILE_EXISTS
// for CREATE_NEW, RemoveDirectoryA ERROR_DIRECTORY for a file). EWOULDBLOCK
// arises only from a refused file lock, which is a sharing conflict.
const ErrnoMapping kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_QUOTA_EXCEEDED},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {EIO, ERROR_IO_DEVICE},
    {EFAULT, ERROR_NOACCESS},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENXIO, ERROR_FILE_NOT_FOUND},
    {ENODEV, ERROR_FILE_NOT_FOUND},
    // A network file system's name for a file another machine removed or replaced.
    {ESTALE, ERROR_FILE_NOT_FOUND},
};
const size_t kErrnoTableSize = sizeof kErrnoTable / sizeof kErrnoTable[0];

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
thread_local FailedCall lastFailedCall = {nullptr, 0, {}};
} // namespace

const FailedCall &LastFailedCall() { return lastFailedCall; }

void NoteFailedCall(const char *name, int error, const char *path) {
    lastFailedCall.name = name;
    lastFailedCall.error = error;
    size_t length = 0;
    if (path != nullptr) {
        while (length + 1 < FailedCall::kPathSize && path[length] != '\0') {
            lastFailedCall.path[length] = path[length];
            ++length;
        }
    }
    lastFailedCall.path[length] = '\0';
}

DWORD Win32ErrorFromErrno(int errnoValue) {
    for (size_t i = 0; i < kErrnoTableSize; ++i) {
        if (kErrnoTable[i].errnoValue == errnoValue) return kErrnoTable[i].error;
    }
    return ERROR_GEN_FAILURE;
}

BOOL FailFromErrno() { return Fail(Win32ErrorFromErrno(errno)); }

BOOL Fail(DWORD error) {
    lastError = error;
    return FALSE;
}

} // namespace florrim::posix

extern "C" DWORD WINAPI FlorrimDescribeLastFailedCallA(LPSTR lpBuffer, DWORD nSize) {
    if (lpBuffer == nullptr || nSize == 0) return 0;
    lpBuffer[0] = '\0';
    const florrim::posix::FailedCall &call = florrim::posix::LastFailedCall();
    if (call.name == nullptr) return 0;
    const int keep = errno;
    char reason[128];
    // The GNU strerror_r, which answers its text rather than storing it.
    const char *text = strerror_r(call.error, reason, sizeof reason);
    const int length =
        call.path[0] != '\0'
            ? snprintf(lpBuffer, nSize, "%s \"%s\": %s (errno %d)", call.name, call.path, text, call.error)
            : snprintf(lpBuffer, nSize, "%s: %s (errno %d)", call.name, text, call.error);
    errno = keep;
    if (length < 0) {
        lpBuffer[0] = '\0';
        return 0;
    }
    return static_cast<DWORD>(static_cast<DWORD>(length) < nSize ? length : nSize - 1);
}

extern "C" void WINAPI FlorrimForgetLastFailedCall(void) {
    florrim::posix::lastFailedCall.name = nullptr;
    florrim::posix::lastFailedCall.error = 0;
    florrim::posix::lastFailedCall.path[0] = '\0';
}

extern "C" DWORD WINAPI GetLastError(void) { return florrim::posix::lastError; }

extern "C" void WINAPI SetLastError(DWORD dwErrCode) { florrim::posix::lastError = dwErrCode; }
