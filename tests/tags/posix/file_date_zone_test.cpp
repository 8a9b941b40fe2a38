// Tests of quibGetFileInfo's dates in zones with and without daylight saving, switched inside the test process.
//
// On POSIX the module runs in this process and reads local time through the
// C library, so changing TZ here changes the zone it converts with. A file's
// time must come out in the offset in force on that date, not today's.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

class ZoneSwitch {
public:
    explicit ZoneSwitch(const char *zone) {
        if (const char *previous = getenv("TZ")) previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneSwitch() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneSwitch(const ZoneSwitch &) = delete;
    ZoneSwitch &operator=(const ZoneSwitch &) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(FileDateZoneTest, LocalTimeReadsBackInEverySeason) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    RecordingHost host;
    ASSERT_EQ(host.Initialise(), 0u);
    const std::string file = scratch.Join("dated.txt");
    ASSERT_TRUE(WriteFileBytes(file, "x")) << LastHelperError();

    struct Case {
        LocalTime when;
        std::string value;
    } dates[] = {
        {{2002, 6, 21, 18, 13, 44}, "20020621181344"},  // northern summer
        {{2002, 12, 21, 18, 13, 44}, "20021221181344"}, // northern winter
        {{2024, 3, 31, 12, 0, 0}, "20240331120000"},    // the day Europe moves its clocks
    };
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
        ZoneSwitch inZone(zone);
        for (const Case &c : dates) {
            SCOPED_TRACE(std::string(zone) + " " + c.value);
            ASSERT_TRUE(SetModificationTime(file, c.when)) << LastHelperError();
            host.SetParameters({{"info", "lastModifiedDate"}, {"fileLocation", file}, {"format", "%c"}});
            EXPECT_EQ(host.RunTag("quibGetFileInfo"), 0u);
            EXPECT_EQ(host.Output(), "<quibDate value=\"" + c.value + "\" format=\"%c\">");
        }
    }
}

// The same instant is a different local time in each zone: the zone really
// reaches the module, so the test above is not passing by accident.
TEST(FileDateZoneTest, OneInstantInTwoZones) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    RecordingHost host;
    ASSERT_EQ(host.Initialise(), 0u);
    const std::string file = scratch.Join("dated.txt");
    ASSERT_TRUE(WriteFileBytes(file, "x")) << LastHelperError();
    {
        ZoneSwitch inZone("UTC");
        ASSERT_TRUE(SetModificationTime(file, {2002, 6, 21, 16, 13, 44})) << LastHelperError();
    }
    struct Case {
        const char *zone;
        std::string value;
    } cases[] = {
        {"UTC", "20020621161344"},
        {"Europe/Berlin", "20020621181344"},    // summer time, two hours ahead
        {"America/New_York", "20020621121344"}, // summer time, four hours behind
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneSwitch inZone(c.zone);
        host.SetParameters({{"info", "lastModifiedTime"}, {"fileLocation", file}});
        EXPECT_EQ(host.RunTag("quibGetFileInfo"), 0u);
        EXPECT_EQ(host.Output(), "<quibTime value=\"" + c.value + "\">");
    }
}

} // namespace
} // namespace florrim::test
