// QUIBDateTime: the calendar arithmetic between year, month and day and the day number, and the 14-digit text.
#include "foundation/date_time.h"

namespace {

// The classical Julian Date formula. The two products with fractions are
// taken in double precision and cut toward zero; subtracting 1524.5 and
// cutting again drops the half day, which is what makes the day number one
// less than the Julian Day Number.
uint32_t DayNumberOf(uint16_t calendarYear, uint8_t calendarMonth, uint8_t day) {
    int32_t year = calendarYear;
    int32_t month = calendarMonth;
    if (month <= 2) { // January and February count as months 13 and 14 of the year before
        year -= 1;
        month += 12;
    }
    const int32_t a = year / 100;
    const int32_t b = 2 - a + a / 4;
    const auto yearDays = static_cast<int32_t>(365.25 * (year + 4716));
    const auto monthDays = static_cast<int32_t>(30.6001 * (month + 1));
    const double julianDate = static_cast<double>(day + b + yearDays + monthDays) - 1524.5;
    // Every input of the 16- and 8-bit ranges keeps this well above zero.
    return static_cast<uint32_t>(julianDate);
}

} // namespace

QUIBDateTime::QUIBDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                           uint8_t second)
    : dayNumber_(DayNumberOf(year, month, day)),
      secondsOfDay_(static_cast<uint32_t>(hour) * 3600u + static_cast<uint32_t>(minute) * 60u + second) {}

QUIBDateTime::~QUIBDateTime() = default;

// Fliegel and Van Flandern's integer algorithm in unsigned 32-bit arithmetic.
// It starts from the Julian Day Number, one more than our day number, hence
// 68570 where the published form has 68569.
void QUIBDateTime::GetDate(uint16_t &year, uint8_t &month, uint8_t &day) const {
    uint32_t l = dayNumber_ + 68570u;
    const uint32_t k = 4u * l / 146097u;
    l = l - (146097u * k + 3u) / 4u;
    const uint32_t i = 4000u * (l + 1u) / 1461001u;
    l = l - 1461u * i / 4u + 31u;
    const uint32_t j = 80u * l / 2447u;
    day = static_cast<uint8_t>(l - 2447u * j / 80u);
    l = j / 11u;
    month = static_cast<uint8_t>(j + 2u - 12u * l);
    year = static_cast<uint16_t>(100u * (k - 49u) + i + l);
}

void QUIBDateTime::GetTime(uint8_t &hour, uint8_t &minute, uint8_t &second) const {
    const uint32_t hours = secondsOfDay_ / 3600u;
    hour = static_cast<uint8_t>(hours);
    minute = static_cast<uint8_t>((secondsOfDay_ - hours * 3600u) / 60u);
    second = static_cast<uint8_t>(secondsOfDay_ % 60u);
}

QUIBString QUIBDateTime::AsText() const {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    GetDate(year, month, day);
    GetTime(hour, minute, second);
    QUIBString text;
    text.Reserve(14);
    text.Append(NumberToText(year, 10, 1));
    text.Append(NumberToText(month, 10, 2));
    text.Append(NumberToText(day, 10, 2));
    text.Append(NumberToText(hour, 10, 2));
    text.Append(NumberToText(minute, 10, 2));
    text.Append(NumberToText(second, 10, 2));
    return text;
}
