// The host's quibDate and quibTime: directives, defaults, offsets, html, text and bad values.
#include "host/date_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using florrim::host::Attributes;
using florrim::host::FormatDateTag;

TEST(DateFormat, DirectivesAndDefaults) {
    struct Case {
        bool isTime;
        Attributes attributes;
        std::string expected;
    } cases[] = {
        {false, {{"value", "20020621181344"}}, "2002-06-21"},
        {true, {{"value", "20020621181344"}}, "18:13:44"},
        {false,
         {{"VALUE", "20020621181344"}, {"Format", "%A %e %B %Y, %a %d %b %y, day %j"}},
         "Friday 21 June 2002, Fri 21 Jun 02, day 172"},
        {true, {{"value", "20020621181344"}, {"format", "%I:%M %p|%H%%|%q|%"}}, "06:13 PM|18%|%q|%"},
        {true, {{"value", "20000101000005"}, {"format", "%I %p %S %e"}}, "12 AM 05 1"},
        {false, {{"value", "20240229000000"}, {"format", "%d.%m. %A"}}, "29.02. Thursday"},
        {false, {{"value", "16010101000000"}, {"format", "%Y %A"}}, "1601 Monday"},
        {false, {{"value", "20020621181344"}, {"format", "<b>%Y</b>"}}, "<b>2002</b>"},
        {false,
         {{"value", "20020621181344"}, {"html", "YES"}},
         "<time datetime=\"2002-06-21T18:13:44\">2002-06-21</time>"},
        {false, {{"value", "20020621181344"}, {"html", "no"}}, "2002-06-21"},
        {false, {{"value", "16010101000000"}, {"text", "never"}}, "never"},
        {false, {{"value", "bogus"}, {"text", "unknown"}}, "unknown"},
        {false, {{"value", "20020621181344"}, {"text", "unused"}}, "2002-06-21"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes[0].second + (c.attributes.size() > 1 ? " " + c.attributes[1].second : ""));
        auto result = FormatDateTag(c.isTime, c.attributes);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.text, c.expected);
    }
}

TEST(DateFormat, GmtOffsetShowsTheTimeInThatZone) {
    // 21 June 2002 18:13:44 server time is this many seconds east of GMT.
    const long server = florrim::host::LocalOffsetSeconds(2002, 6, 21, 18, 13, 44);
    auto shown = [&](const std::string &offset) {
        auto result =
            FormatDateTag(true, {{"value", "20020621181344"}, {"gmtOffset", offset}, {"format", "%Y%m%d %H:%M:%S %z"}});
        EXPECT_TRUE(result.ok) << result.error;
        return result.text;
    };
    auto expected = [&](long offset, const std::string &zone) {
        long seconds = 18 * 3600 + 13 * 60 + 44 - server + offset;
        int day = 21;
        if (seconds < 0) {
            seconds += 86400;
            day = 20;
        } else if (seconds >= 86400) {
            seconds -= 86400;
            day = 22;
        }
        char text[64];
        std::snprintf(text, sizeof text, "200206%02d %02ld:%02ld:%02ld %s", day, seconds / 3600, seconds % 3600 / 60,
                      seconds % 60, zone.c_str());
        return std::string(text);
    };
    EXPECT_EQ(shown("0"), expected(0, "+0000"));
    EXPECT_EQ(shown("+2"), expected(7200, "+0200"));
    EXPECT_EQ(shown("-5"), expected(-18000, "-0500"));
    EXPECT_EQ(shown("5.5"), expected(19800, "+0530"));
    EXPECT_EQ(shown("+05:30"), expected(19800, "+0530"));
    EXPECT_EQ(shown("-0800"), expected(-28800, "-0800"));
    auto html = FormatDateTag(false, {{"value", "20020621181344"}, {"gmtOffset", "+2"}, {"html", "1"}});
    ASSERT_TRUE(html.ok);
    EXPECT_NE(html.text.find("+02:00\">"), std::string::npos) << html.text;
}

TEST(DateFormat, BadValuesAndOffsetsAreErrors) {
    struct Case {
        Attributes attributes;
        std::string error;
    } cases[] = {
        {{}, "has no value"},
        {{{"value", ""}}, "is not a date"},
        {{{"value", "20021321181344"}}, "is not a date"},
        {{{"value", "20020230000000"}}, "is not a date"},
        {{{"value", "19000229000000"}}, "is not a date"},
        {{{"value", "20020621241344"}}, "is not a date"},
        {{{"value", "2002-06-21"}}, "is not a date"},
        {{{"value", "20020621181344"}, {"gmtOffset", "two"}}, "gmtOffset"},
        {{{"value", "20020621181344"}, {"gmtOffset", "+15"}}, "gmtOffset"},
        {{{"value", "20020621181344"}, {"gmtOffset", "+05:75"}}, "gmtOffset"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes.empty() ? "(none)" : c.attributes[0].second);
        auto result = FormatDateTag(false, c.attributes);
        EXPECT_FALSE(result.ok) << result.text;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

} // namespace
