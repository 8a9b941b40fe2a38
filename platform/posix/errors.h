// The per-thread last error of the POSIX layer and the one table that maps errno to Win32 codes.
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

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_ERRORS_H
