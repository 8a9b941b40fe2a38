// The proleptic Gregorian calendar as day counts: the one calendar computation of the module, its
// platform layer and the host.
//
//     int64_t days = florrim::calendar::DaysFromCivil(2002, 6, 21);   // days since 1 January 1970
//     florrim::calendar::CivilDate date = florrim::calendar::CivilFromDays(days);
//
// Header-only and allocation-free, so that the platform layer and the host, which link nothing of the
// foundation, may include it. DaysFromCivil is exact for every real date and linear in the day beyond
// it (day 0 is the day before the first, month 13 the January after); CivilFromDays is its inverse
// for every day count a 64-bit year can hold. The arithmetic is that of the classic era-based
// algorithm (400-year eras of 146097 days, years counted from March).
#ifndef FLORRIM_FOUNDATION_CIVIL_CALENDAR_H
#define FLORRIM_FOUNDATION_CIVIL_CALENDAR_H

#include <cstdint>

namespace florrim::calendar {

struct CivilDate {
    int64_t year;
    unsigned month; // 1 to 12
    unsigned day;   // 1 to 31
};

// Days from 1 January 1970 to 1 January 1601, the start of Windows file times.
constexpr int64_t kDaysFrom1601To1970 = 134774;

constexpr bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month 1 to 12.
constexpr unsigned DaysInMonth(int64_t year, unsigned month) {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1 January 1970 (negative before it).
constexpr int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400; // 0 to 399
    const int64_t dayOfYear = (153 * static_cast<int64_t>(month > 2 ? month - 3 : month + 9) + 2) / 5 +
                              static_cast<int64_t>(day) - 1; // from 1 March
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468; // 719468: 1 March of year 0 to 1 January 1970
}

constexpr CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);                                     // 0 to 146096
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365; // 0 to 399
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100); // from 1 March
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;                                     // 0 is March
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return CivilDate{static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2), month,
                     dayOfYear - (153 * monthIndex + 2) / 5 + 1};
}

} // namespace florrim::calendar

#endif
