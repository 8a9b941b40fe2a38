// Tests of the decimal writers: digits, padding to a width, the largest value, and appending to a text.
#include "foundation/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(DecimalText, WritesTheDigitsPaddedToTheWidthAsked) {
    struct {
        uint64_t value;
        uint32_t minDigits;
        std::string expect;
    } cases[] = {
        {0, 1, "0"},     {0, 0, "0"},    {7, 2, "07"},      {59, 2, "59"},
        {123, 2, "123"}, {9, 4, "0009"}, {2027, 4, "2027"}, {UINT64_MAX, 1, "18446744073709551615"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expect);
        char digits[24];
        char *const end = digits + sizeof digits;
        char *begin = florrim::WriteDecimal(end, c.value, c.minDigits);
        EXPECT_EQ(std::string(begin, end), c.expect);
    }
}

TEST(DecimalText, AppendsAfterWhatTheTextHolds) {
    QUIBString text("size_");
    florrim::AppendDecimal(text, 4294967296u);
    florrim::AppendDecimal(text, 0);
    EXPECT_EQ(std::string(text.CText(), text.Length()), "size_42949672960");
}

} // namespace
