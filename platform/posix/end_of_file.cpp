// Cutting or extending a file at its handle's position: SetEndOfFile.
#include <sys/types.h>

#include "platform/posix/call_helpers.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

extern "C" BOOL WINAPI SetEndOfFile(HANDLE hFile) {
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return FALSE;
    if (!file.canWrite) return Fail(ERROR_ACCESS_DENIED);
    off_t position = SystemCalls().lseek(file.fd, 0, SEEK_CUR);
    if (position < 0) return FailFromErrno();
    if (RetryOnInterrupt(SystemCalls().ftruncate, file.fd, position) != 0) return FailFromErrno();
    return TRUE;
}
