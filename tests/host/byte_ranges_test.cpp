// Range headers settled against a file's size: parsed, clamped, merged, or ignored.
#include "host/server/byte_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using florrim::host::ByteRange;
using florrim::host::RangeAnswer;
using florrim::host::SettleRanges;
using Kind = RangeAnswer::Kind;

std::string Shown(const RangeAnswer &answer) {
    std::string text = answer.kind == Kind::Whole ? "whole" : answer.kind == Kind::Partial ? "parts" : "416";
    for (const ByteRange &range : answer.ranges)
        text += " " + std::to_string(range.first) + "-" + std::to_string(range.last);
    return answer.kind == Kind::Partial ? text : text.substr(0, text.find(' '));
}

TEST(ByteRanges, SettledAsTheRfcAllows) {
    std::string sixteen = "bytes=0-0";
    for (int i = 1; i < 16; ++i)
        sixteen += "," + std::to_string(2 * i) + "-" + std::to_string(2 * i);
    const struct {
        std::string header;
        std::string expect;
    } cases[] = {
        {"bytes=0-3", "parts 0-3"},
        {"BYTES = 0-3", "parts 0-3"},
        {"bytes=10-", "parts 10-99"},
        {"bytes=-3", "parts 97-99"},
        {"bytes=-300", "parts 0-99"},
        {"bytes=90-500", "parts 90-99"},
        // Overlapping, adjoining and repeated pieces are merged and sorted: no byte twice.
        {"bytes=0-10,5-20", "parts 0-20"},
        {"bytes=11-20,0-10", "parts 0-20"},
        {"bytes=50-60,0-1,50-60", "parts 0-1 50-60"},
        {"bytes=0-99,0-99,0-99", "parts 0-99"},
        {"bytes=-10,95-", "parts 90-99"},
        {"bytes=0-1, ,4-5", "parts 0-1 4-5"},
        // Nothing satisfiable: 416.
        {"bytes=100-", "416"},
        {"bytes=-0", "416"},
        {"bytes=100-200,300-", "416"},
        // Unparsable, another unit, or too many pieces: ignored.
        {"bytes=5-2", "whole"},
        {"rows=0-1", "whole"},
        {"bytes=", "whole"},
        {"bytes=x-1", "whole"},
        {"bytes=1-2-3", "whole"},
        {"bytes=--1", "whole"},
        {"bytes=+1-2", "whole"},
        {"bytes=99999999999999999999-", "whole"},
        {"0-1", "whole"},
        {sixteen, "parts 0-0 2-2 4-4 6-6 8-8 10-10 12-12 14-14 16-16 18-18 20-20 22-22 24-24 26-26 28-28 30-30"},
        {sixteen + ",40-41", "whole"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(Shown(SettleRanges(c.header, 100)), c.expect);
    }
    EXPECT_EQ(Shown(SettleRanges("bytes=-5", 0)), "416");
    EXPECT_EQ(Shown(SettleRanges("bytes=0-", 0)), "416");
}

} // namespace
