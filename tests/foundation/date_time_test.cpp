// Tests of QUIBDateTime: day numbers, seconds of the day, reading the calendar back, the 14-digit text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/date_time.h"

namespace {

std::string Text(const QUIBDateTime &value) {
    const QUIBString text = value.AsText();
    return std::string(text.CText(), text.Length());
}

struct Calendar {
    int year, month, day, hour, minute, second;
};

QUIBDateTime Make(const Calendar &c) {
    return QUIBDateTime(static_cast<uint16_t>(c.year), static_cast<uint8_t>(c.month), static_cast<uint8_t>(c.day),
                        static_cast<uint8_t>(c.hour), static_cast<uint8_t>(c.minute), static_cast<uint8_t>(c.second));
}

Calendar ReadBack(const QUIBDateTime &value) {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    value.GetDate(year, month, day);
    value.GetTime(hour, minute, second);
    return {year, month, day, hour, minute, second};
}

std::string Describe(const Calendar &c) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return text;
}

void ExpectSame(const Calendar &expected, const Calendar &actual) { EXPECT_EQ(Describe(expected), Describe(actual)); }

TEST(DateTimeTest, KnownValues) {
    struct Case {
        Calendar when;
        uint32_t dayNumber, secondsOfDay;
        const char *text;
    } cases[] = {
        {{2000, 1, 1, 0, 0, 0}, 2451544, 0, "20000101000000"},
        {{1970, 1, 1, 0, 0, 0}, 2440587, 0, "19700101000000"},
        {{2002, 6, 21, 18, 13, 44}, 2452446, 65624, "20020621181344"},
        {{1999, 12, 31, 23, 59, 59}, 2451543, 86399, "19991231235959"},
        {{2024, 2, 29, 12, 0, 0}, 2460369, 43200, "20240229120000"},
        // The value a date that cannot be read is given.
        {{1601, 1, 1, 0, 0, 0}, 2305813, 0, "16010101000000"},
        {{9999, 12, 31, 23, 59, 59}, 5373483, 86399, "99991231235959"},
        // The year has no leading zeros, so an early year makes a shorter text.
        {{999, 3, 1, 7, 5, 9}, 2085996, 25509, "9990301070509"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Describe(c.when));
        const QUIBDateTime value = Make(c.when);
        EXPECT_EQ(value.DayNumber(), c.dayNumber);
        EXPECT_EQ(value.SecondsOfDay(), c.secondsOfDay);
        EXPECT_EQ(Text(value), c.text);
        ExpectSame(c.when, ReadBack(value));
    }
}

TEST(DateTimeTest, LeapYearsSetTheDistanceAcrossFebruary) {
    struct Case {
        int year;
        uint32_t daysFrom28FebruaryTo1March;
    } cases[] = {
        {2000, 2}, // divisible by 400: a leap year
        {1900, 1}, // divisible by 100 only: not one
        {2024, 2}, {2023, 1}, {1700, 1}, {2400, 2}, {2100, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.year);
        const QUIBDateTime february = Make({c.year, 2, 28, 0, 0, 0});
        const QUIBDateTime march = Make({c.year, 3, 1, 0, 0, 0});
        EXPECT_EQ(march.DayNumber() - february.DayNumber(), c.daysFrom28FebruaryTo1March);
    }
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Walks every calendar day from 1601 to 9999 with its own month lengths: each
// day must be exactly one day number after the one before and read back as itself.
TEST(DateTimeTest, EveryDayFrom1601To9999ReadsBackAndFollowsTheDayBefore) {
    const int monthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t expected = Make({1601, 1, 1, 0, 0, 0}).DayNumber();
    int failures = 0;
    for (int year = 1601; year <= 9999 && failures < 5; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const int length = monthLengths[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
            for (int day = 1; day <= length; ++day) {
                // The time of day changes with the date so that it is read back everywhere too.
                const Calendar when{year, month, day, day % 24, (month * 7) % 60, year % 60};
                const QUIBDateTime value = Make(when);
                const Calendar back = ReadBack(value);
                const bool same = back.year == year && back.month == month && back.day == day &&
                                  back.hour == when.hour && back.minute == when.minute && back.second == when.second;
                if (value.DayNumber() != expected || !same) {
                    ADD_FAILURE() << Describe(when) << ": day number " << value.DayNumber() << ", expected " << expected
                                  << "; reads back as " << Describe(back);
                    ++failures;
                }
                ++expected;
            }
        }
    }
    EXPECT_EQ(expected - 1, Make({9999, 12, 31, 0, 0, 0}).DayNumber());
}

} // namespace
