// Trying a file operation again, for a bounded time, while another handle holds the file.
//
// Appends and writes by concurrent pages take the same file in turn: each
// holds it for as long as one write takes, so an open or replace refused with
// a sharing violation is tried again after a short pause that grows, up to
// kSharingWaitMilliseconds in all (SharingWaitMilliseconds()). Any other
// failure ends the wait at once.
#ifndef FLORRIM_FILESYSTEM_SHARING_WAIT_H
#define FLORRIM_FILESYSTEM_SHARING_WAIT_H

#include "platform/win32api.h"

namespace florrim::filesystem {

// Long enough for many queued appends of ordinary size to pass, short enough
// that a page held behind a file kept open on purpose still answers promptly.
constexpr DWORD kSharingWaitMilliseconds = 2000;
// The first pause, and the longest one (the pause doubles up to it). The
// longest is short: many pages appending to one file take it in turn with no
// queue, so a waiter that looks only now and then loses it, again and again,
// to the pages that look often, and runs out of its wait.
constexpr DWORD kFirstPauseMilliseconds = 1;
constexpr DWORD kLongestPauseMilliseconds = 8;

// The wait in all: kSharingWaitMilliseconds, unless a SharingWaitOverride is in place.
DWORD SharingWaitMilliseconds();

// For tests: another wait in all for as long as the object lives, so that a
// test of a refusal need not sit through the whole wait each time. The
// previous wait comes back when it goes; one case keeps the real one.
class SharingWaitOverride {
public:
    explicit SharingWaitOverride(DWORD milliseconds);
    ~SharingWaitOverride();
    SharingWaitOverride(const SharingWaitOverride &) = delete;
    SharingWaitOverride &operator=(const SharingWaitOverride &) = delete;

private:
    DWORD previous_;
};

// Calls attempt() until it answers true, or it fails with something other
// than ERROR_SHARING_VIOLATION, or the wait is used up. Answers the last
// answer; on false the last error is the attempt's.
//
// The wait is counted in pauses, so that a loaded machine, where each attempt
// takes long, still gives the holder the whole wait's pauses to let go. On a
// file system shared between machines an attempt may itself wait its turn for
// a while, so the clock bounds the whole at four waits.
template <typename Attempt> bool RetryWhileShared(Attempt attempt) {
    const unsigned long long started = GetTickCount64();
    const DWORD wait = SharingWaitMilliseconds();
    DWORD paused = 0;
    DWORD pause = kFirstPauseMilliseconds;
    for (;;) {
        if (attempt()) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION || paused >= wait || GetTickCount64() - started >= 4ull * wait)
            return false;
        Sleep(pause);
        paused += pause;
        pause = pause * 2 > kLongestPauseMilliseconds ? kLongestPauseMilliseconds : pause * 2;
        SetLastError(error);
    }
}

} // namespace florrim::filesystem

#endif
