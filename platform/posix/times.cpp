// Calendar conversions of FILETIMEs: FileTimeToSystemTime and SystemTimeToTzSpecificLocalTime.
#include <stdint.h>
#include <time.h>

#include "foundation/civil_calendar.h"
#include "platform/posix/errors.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace {

// Converts 64-bit tick counts into calendar fields, and UTC calendar fields into local ones. Both
// functions check their arguments before writing the result, so a refused call leaves the output
// untouched. The first works by integer division from 1601; the second goes through seconds since
// 1970 and lets the C library apply the zone.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
using florrim::calendar::DaysFromCivil;
using florrim::calendar::DaysInMonth;
using florrim::calendar::kDaysFrom1601To1970;

// The month is checked before DaysInMonth is asked about it. wDayOfWeek is not looked at, so a
// wrong weekday does not make the time invalid.
bool IsValid(const SYSTEMTIME &time) {
    return time.wYear >= 1601 && time.wYear <= 30827 && time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= DaysInMonth(time.wYear, time.wMonth) && time.wHour < 24 && time.wMinute < 60 &&
           time.wSecond < 60 && time.wMilliseconds < 1000;
}

} // namespace

extern "C" BOOL WINAPI FileTimeToSystemTime(const FILETIME *lpFileTime, LPSYSTEMTIME lpSystemTime) {
    if (lpFileTime == nullptr || lpSystemTime == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    uint64_t ticks = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    // Windows takes FILETIMEs up to 2^63 only.
    if (ticks >= 0x8000000000000000ULL) return Fail(ERROR_INVALID_PARAMETER);
    // Ticks are 100 ns, so 10000 make a millisecond; the remainder is dropped. The range check
    // above keeps the cast from turning negative.
    int64_t milliseconds = static_cast<int64_t>(ticks / (kTicksPerSecond / 1000));
    int64_t days = milliseconds / (kSecondsPerDay * 1000);
    int64_t inDay = milliseconds % (kSecondsPerDay * 1000);
    // CivilFromDays counts from 1970. For example, 116444736000000000 ticks give 134774 days since
    // 1601, hence day 0 here, 1 January 1970; the weekday below is 134775 % 7 = 4, a Thursday with
    // Sunday as 0.
    const florrim::calendar::CivilDate date = florrim::calendar::CivilFromDays(days - kDaysFrom1601To1970);
    lpSystemTime->wYear = static_cast<WORD>(date.year);
    lpSystemTime->wMonth = static_cast<WORD>(date.month);
    lpSystemTime->wDay = static_cast<WORD>(date.day);
    // 1 January 1601 was a Monday.
    lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
    // For example, 3723004 ms into the day gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
    // seconds and 4 ms.
    lpSystemTime->wHour = static_cast<WORD>(inDay / 3600000);
    lpSystemTime->wMinute = static_cast<WORD>(inDay / 60000 % 60);
    lpSystemTime->wSecond = static_cast<WORD>(inDay / 1000 % 60);
    lpSystemTime->wMilliseconds = static_cast<WORD>(inDay % 1000);
    return TRUE;
}

extern "C" BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION *lpTimeZoneInformation,
                                                       const SYSTEMTIME *lpUniversalTime, LPSYSTEMTIME lpLocalTime) {
    // Only the server's own zone is offered; its rules come from the C library.
    if (lpTimeZoneInformation != nullptr || lpUniversalTime == nullptr || lpLocalTime == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const SYSTEMTIME &universal = *lpUniversalTime;
    if (!IsValid(universal)) return Fail(ERROR_INVALID_PARAMETER);
    // Dates before 1970 give a negative count. kSecondsPerDay makes the product 64-bit, which the
    // late years need.
    int64_t seconds = DaysFromCivil(universal.wYear, universal.wMonth, universal.wDay) * kSecondsPerDay +
                      universal.wHour * 3600 + universal.wMinute * 60 + universal.wSecond;
    time_t when = static_cast<time_t>(seconds);
    // Where time_t has 32 bits, a moment past January 2038 would not survive the cast; it is
    // refused rather than wrapped.
    if (static_cast<int64_t>(when) != seconds) return Fail(ERROR_INVALID_PARAMETER);
    // The offset in force at that moment, summer or winter, not today's.
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // struct tm counts years from 1900 and months from 0, so July 2024 arrives as 124 and 6. Its
    // weekday already starts at Sunday as 0.
    lpLocalTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpLocalTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpLocalTime->wDay = static_cast<WORD>(local.tm_mday);
    lpLocalTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpLocalTime->wHour = static_cast<WORD>(local.tm_hour);
    lpLocalTime->wMinute = static_cast<WORD>(local.tm_min);
    lpLocalTime->wSecond = static_cast<WORD>(local.tm_sec);
    // time_t holds whole seconds, so the milliseconds are carried over from the input.
    lpLocalTime->wMilliseconds = universal.wMilliseconds;
    return TRUE;
}
