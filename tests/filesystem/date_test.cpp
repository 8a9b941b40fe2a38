// Tests of Date: the defined value, folders, and local times with the offset in force at each date.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "filesystem/item.h"
#include "filesystem/status_query.h"
#include "tests/filesystem/environment.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/scratch.h"

using florrim::filesystem::DateKind;
using florrim::filesystem::DateParts;
using florrim::filesystem::ItemStatus;
using florrim::filesystem::kUnreadableDate;
using florrim::filesystem::QueryItemStatus;

namespace florrim::test {
namespace {

std::string Text(const DateParts &d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + " " +
           std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" + std::to_string(d.second);
}

// Days from 1 January 1601 to the given date of the Gregorian calendar.
int64_t DaysSince1601(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t daysSince1970 = era * 146097 + dayOfEra - 719468;
    return daysSince1970 + 134774; // 1601-01-01 is 134774 days before 1970-01-01
}

uint64_t FileTimeOfUtc(int year, int month, int day, int hour, int minute, int second) {
    const int64_t seconds = DaysSince1601(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<uint64_t>(seconds) * 10000000u;
}

TEST(DateTest, AnItemThatCannotBeQueriedGivesTheDefinedValue) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    const std::string paths[] = {"", scratch.Join("missing"), scratch.Join("*"), scratch.Join("a?")};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        for (DateKind kind : {DateKind::Creation, DateKind::LastWrite, DateKind::LastAccess}) {
            EXPECT_EQ(Text(QUIBFileSystemItem(Q(path)).Date(kind)), "1601-1-1 0:0:0");
        }
    }
    EXPECT_EQ(kUnreadableDate, (DateParts{1601, 1, 1, 0, 0, 0}));
    // A drive root has no entry to take times from.
    EXPECT_EQ(QUIBFileSystemItem(Q(scratch.Path().substr(0, 3))).Date(DateKind::LastWrite), kUnreadableDate);
}

TEST(DateTest, AFolderAnswersItsCreationTimeForEveryKind) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    const std::string folder = scratch.Join("sub");
    ASSERT_TRUE(MakeFolder(folder));
    // A last-write time far from the creation time shows which one is read
    // (where the file system keeps no creation time, both are the same).
    ASSERT_TRUE(SetModificationTime(folder, {2002, 1, 15, 11, 0, 0})) << LastHelperError();
    ItemStatus status;
    ASSERT_TRUE(QueryItemStatus(Q(folder), status));
    const DateParts created = QUIBFileSystemItem(Q(folder)).Date(DateKind::Creation);
    EXPECT_NE(created, kUnreadableDate);
    for (const std::string &path : {folder, folder + "\\"}) {
        SCOPED_TRACE(path);
        QUIBFileSystemItem item(Q(path));
        for (DateKind kind : {DateKind::Creation, DateKind::LastWrite, DateKind::LastAccess}) {
            EXPECT_EQ(Text(item.Date(kind)), Text(created));
        }
    }
}

// A file written in summer reads back with summer time and one written in
// winter with winter time, whatever the season of the test run: converting
// with today's offset would put one of the two an hour off.
TEST(DateTest, FileTimesUseTheOffsetInForceAtTheirDate) {
    SelectBerlinTimeZone();
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    struct Case {
        LocalTime local;
        int utcHour; // the same moment in UTC, under Europe/Berlin
    } cases[] = {
        {{2002, 6, 21, 18, 13, 44}, 16}, // summer time, UTC+2
        {{2002, 1, 15, 11, 0, 0}, 10},   // winter time, UTC+1
    };
    for (const Case &c : cases) {
        const LocalTime &t = c.local;
        SCOPED_TRACE(std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day));
        const std::string file = scratch.Join("f" + std::to_string(t.month) + ".txt");
        ASSERT_TRUE(WriteFileBytes(file, "x"));
        ASSERT_TRUE(SetModificationTime(file, t)) << LastHelperError();
        ItemStatus status;
        ASSERT_TRUE(QueryItemStatus(Q(file), status));
        if (status.lastWriteTime != FileTimeOfUtc(t.year, t.month, t.day, c.utcHour, t.minute, t.second)) {
            GTEST_SKIP() << "the process's time zone is not Europe/Berlin and cannot be changed from inside it";
        }
        const DateParts modified = QUIBFileSystemItem(Q(file)).Date(DateKind::LastWrite);
        EXPECT_EQ(Text(modified),
                  Text({static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                        static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second)}));
        EXPECT_NE(QUIBFileSystemItem(Q(file)).Date(DateKind::Creation), kUnreadableDate);
    }
}

} // namespace
} // namespace florrim::test
