// Unnamed files are not offered on Windows: write mode makes a named temporary instead.
#include "platform/win32api.h"

extern "C" HANDLE WINAPI FlorrimCreateUnnamedFileA(LPCSTR) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}

extern "C" BOOL WINAPI FlorrimNameUnnamedFileA(HANDLE, LPCSTR) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}
