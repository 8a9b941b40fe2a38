// The last failed system call: on Windows the Win32 functions are the system's own, so there is none to describe.
#include "platform/win32api.h"

extern "C" DWORD WINAPI FlorrimDescribeLastFailedCallA(LPSTR lpBuffer, DWORD nSize) {
    if (lpBuffer != nullptr && nSize != 0) lpBuffer[0] = '\0';
    return 0;
}

extern "C" void WINAPI FlorrimForgetLastFailedCall(void) {}
