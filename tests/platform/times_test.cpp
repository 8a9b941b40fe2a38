// Times: FILETIMEs as calendar dates, and local times with the offset in force at each date.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

std::string Written(const SYSTEMTIME &t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u day %u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return text;
}

FILETIME FileTime(unsigned long long ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

TEST(FileTimes, BecomeCalendarDates) {
    struct {
        unsigned long long ticks;
        const char *date;
    } cases[] = {
        {0, "1601-01-01 00:00:00.000 day 1"},
        {116444736000000000ull, "1970-01-01 00:00:00.000 day 4"},
        {126691496245000000ull, "2002-06-21 16:13:44.500 day 5"},
        {0x7FFFFFFFFFFFFFFFull, "30828-09-14 02:48:05.477 day 4"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.date);
        FILETIME time = FileTime(each.ticks);
        SYSTEMTIME system{};
        ASSERT_TRUE(FileTimeToSystemTime(&time, &system)) << LastError();
        EXPECT_EQ(Written(system), each.date);
    }
    FILETIME tooLate = FileTime(0x8000000000000000ull);
    SYSTEMTIME system;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &system));
}

// Minutes east of UTC at the given UTC date, in the server's zone.
int OffsetMinutes(WORD year, WORD month, WORD day) {
    SYSTEMTIME universal{};
    universal.wYear = year;
    universal.wMonth = month;
    universal.wDay = day;
    universal.wHour = 12;
    SYSTEMTIME local{};
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) << LastError();
    int dayShift = local.wDay == universal.wDay ? 0 : (local.wDay > universal.wDay ? 1 : -1);
    return dayShift * 1440 + (local.wHour - universal.wHour) * 60 + local.wMinute;
}

// The test runs in a zone with summer time (ctest sets TZ=Europe/Paris).
class LocalTimes : public ::testing::Test {
protected:
    void SetUp() override {
        if (OffsetMinutes(2002, 6, 21) == OffsetMinutes(2002, 12, 21)) {
            GTEST_SKIP() << "the local zone keeps no summer time; ctest runs this suite with "
                            "TZ=Europe/Paris";
        }
    }
};

TEST_F(LocalTimes, SummerAndWinterEachGetTheirOwnOffset) {
    EXPECT_EQ(std::abs(OffsetMinutes(2002, 6, 21) - OffsetMinutes(2002, 12, 21)), 60);
    SYSTEMTIME universal{};
    universal.wYear = 2002;
    universal.wMonth = 6;
    universal.wDay = 21;
    universal.wHour = 16;
    universal.wMinute = 13;
    universal.wSecond = 44;
    universal.wMilliseconds = 250;
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) << LastError();
    EXPECT_EQ(local.wMinute, 13);
    EXPECT_EQ(local.wSecond, 44);
    EXPECT_EQ(local.wMilliseconds, 250);
}

// A file written at a local time reads back as that local time in every season.
TEST_F(LocalTimes, FileTimesReadBackAsTheLocalTimeTheyWereWritten) {
    ScratchFolder scratch;
    std::string file = scratch.Join("dated.txt");
    ASSERT_TRUE(WriteFileBytes(file, "x")) << LastHelperError();
    for (LocalTime written : {LocalTime{2002, 6, 21, 18, 13, 44}, LocalTime{2002, 12, 21, 18, 13, 44}}) {
        SCOPED_TRACE(std::to_string(written.month));
        ASSERT_TRUE(SetModificationTime(file, written)) << LastHelperError();
        FILETIME time = FindOne(file).ftLastWriteTime;
        SYSTEMTIME universal{}, local{};
        ASSERT_TRUE(FileTimeToSystemTime(&time, &universal)) << LastError();
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) << LastError();
        EXPECT_EQ(local.wYear, written.year);
        EXPECT_EQ(local.wMonth, written.month);
        EXPECT_EQ(local.wDay, written.day);
        EXPECT_EQ(local.wHour, written.hour);
        EXPECT_EQ(local.wMinute, written.minute);
        EXPECT_EQ(local.wSecond, written.second);
    }
}

} // namespace
} // namespace florrim::test
