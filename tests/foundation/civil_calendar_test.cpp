// The shared calendar arithmetic: known day counts, the 1601 epoch, and reading back across eras.
#include <gtest/gtest.h>

#include "foundation/civil_calendar.h"

namespace {

using florrim::calendar::CivilDate;
using florrim::calendar::CivilFromDays;
using florrim::calendar::DaysFromCivil;

TEST(CivilCalendarTest, KnownDayCounts) {
    struct Case {
        int64_t year;
        unsigned month, day;
        int64_t days;
    } cases[] = {
        {1970, 1, 1, 0},           {1969, 12, 31, -1},    {2000, 3, 1, 11017},   {2002, 6, 21, 11859},
        {1601, 1, 1, -134774},     {0, 3, 1, -719468},    {-1, 12, 31, -719529}, {2038, 1, 19, 24855},
        {30827, 12, 31, 10540167}, {2400, 2, 29, 157113},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        const CivilDate date = CivilFromDays(c.days);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
    }
    EXPECT_EQ(-DaysFromCivil(1601, 1, 1), florrim::calendar::kDaysFrom1601To1970);
}

TEST(CivilCalendarTest, EveryDayOfFourEraBoundariesReadsBack) {
    for (int64_t start : {-146097 * 3LL, -800LL, 146097LL * 5 - 800, 10000000LL}) {
        for (int64_t days = start; days < start + 1600; ++days) {
            const CivilDate date = CivilFromDays(days);
            ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
            ASSERT_GE(date.day, 1u);
            ASSERT_LE(date.day, florrim::calendar::DaysInMonth(date.year, date.month));
        }
    }
}

TEST(CivilCalendarTest, DaysBeyondTheMonthCountOn) {
    // Day 0 is the last of the month before; month 13 the January after.
    EXPECT_EQ(DaysFromCivil(2002, 3, 0), DaysFromCivil(2002, 2, 28));
    EXPECT_EQ(DaysFromCivil(2002, 13, 1), DaysFromCivil(2003, 1, 1));
    EXPECT_EQ(DaysFromCivil(2002, 0, 1), DaysFromCivil(2001, 12, 1));
}

} // namespace
