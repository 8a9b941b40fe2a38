// The per-thread last error of the POSIX layer, the one table that maps errno to Win32 codes, and the
// per-thread record of the last system call that failed.
#ifndef FLORRIM_PLATFORM_POSIX_ERRORS_H
#define FLORRIM_PLATFORM_POSIX_ERRORS_H

#include <stddef.h>

#include "platform/win32api.h"

namespace florrim::posix {

struct ErrnoMapping {
    int errnoValue;
    DWORD error;
};

// Every errno the layer translates, each once. An errno not listed becomes
// ERROR_GEN_FAILURE; 0 becomes ERROR_SUCCESS.
extern const ErrnoMapping kErrnoTable[];
extern const size_t kErrnoTableSize;

DWORD Win32ErrorFromErrno(int errnoValue);

// Sets the last error from errno and answers FALSE, for "return Fail();".
BOOL FailFromErrno();
// Sets the given last error and answers FALSE.
BOOL Fail(DWORD error);

// The last system call of the table that failed on this thread: its name,
// its errno and the path it was given (for a descriptor-relative call, the
// name beneath its folder; empty for a call on a descriptor alone). For
// debugging and tests: what a Win32 error code cannot say, such as which of
// an operation's calls failed and with which errno. Nothing the layer
// answers depends on it, and a later success leaves it as it is
// (FlorrimForgetLastFailedCall clears it; the module does as each tag begins).
struct FailedCall {
    static constexpr size_t kPathSize = 4096; // a longer path is cut short
    const char *name;                         // nullptr until a call fails on this thread
    int error;
    char path[kPathSize];
};
const FailedCall &LastFailedCall();
// Notes a failed call; keeps errno. The table's real calls make the note.
void NoteFailedCall(const char *name, int error, const char *path);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_ERRORS_H
