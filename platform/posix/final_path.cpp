// The path an open file handle names now, links resolved: GetFinalPathNameByHandleA.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace {

// Windows answers the extended form; every drive letter names / here, so C: stands for them all.
constexpr char kPrefix[] = "\\\\?\\C:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

} // namespace

extern "C" DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile, LPSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
    if (dwFlags != VOLUME_NAME_DOS) {
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return 0;
    // The kernel keeps the name a descriptor was reached by, updated by
    // renames; a file since removed has none left to give.
    struct stat status;
    if (SystemCalls().fstat(file.fd, &status) != 0) {
        FailFromErrno();
        return 0;
    }
    if (status.st_nlink == 0) {
        Fail(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", file.fd);
    char target[PATH_MAX];
    ssize_t length = SystemCalls().readlinkat(AT_FDCWD, link, target, sizeof target);
    if (length < 0) {
        FailFromErrno();
        return 0;
    }
    if (static_cast<size_t>(length) >= sizeof target || target[0] != '/') {
        Fail(ERROR_CANT_RESOLVE_FILENAME);
        return 0;
    }
    // The answer's length: the prefix, then the path with backslashes (the root alone as "\").
    const size_t needed = kPrefixLength + static_cast<size_t>(length);
    if (needed + 1 > cchFilePath || lpszFilePath == nullptr) return static_cast<DWORD>(needed + 1);
    memcpy(lpszFilePath, kPrefix, kPrefixLength);
    for (ssize_t i = 0; i < length; ++i) {
        lpszFilePath[kPrefixLength + i] = target[i] == '/' ? '\\' : target[i];
    }
    lpszFilePath[needed] = '\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(needed);
}
