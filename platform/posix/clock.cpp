// Waiting and the time of day: Sleep, GetTickCount64 and GetSystemTimeAsFileTime.
#include <time.h>

#include "platform/posix/call_helpers.h"
#include "platform/posix/entries.h"
#include "platform/win32api.h"

extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
    timespec left{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early; it leaves in `left` the rest of the wait, which is still owed.
    florrim::posix::RetryOnInterrupt(nanosleep, &left, &left);
}

extern "C" void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    timespec now{0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    *lpSystemTimeAsFileTime = florrim::posix::FileTimeFrom(now.tv_sec, now.tv_nsec);
}

extern "C" unsigned long long WINAPI GetTickCount64(void) {
    timespec now{0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}
