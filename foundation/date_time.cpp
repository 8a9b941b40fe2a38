// QUIBDateTime: year, month and day as a day number through the shared calendar, and the 14-digit text.
#include "foundation/date_time.h"

#include "foundation/civil_calendar.h"

using florrim::NumberToText;

namespace {

// The day number of 1 January 1970.
constexpr int64_t kDayNumberOf1970 = 2440587;

// Every year, month and day of the 16- and 8-bit ranges keeps this well above zero.
uint32_t DayNumberOf(uint16_t year, uint8_t month, uint8_t day) {
    return static_cast<uint32_t>(florrim::calendar::DaysFromCivil(year, month, day) + kDayNumberOf1970);
}

} // namespace

QUIBDateTime::QUIBDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
    : dayNumber_(DayNumberOf(year, month, day)),
      secondsOfDay_(static_cast<uint32_t>(hour) * 3600u + static_cast<uint32_t>(minute) * 60u + second) {}

QUIBDateTime::~QUIBDateTime() = default;

void QUIBDateTime::GetDate(uint16_t &year, uint8_t &month, uint8_t &day) const {
    const florrim::calendar::CivilDate date =
        florrim::calendar::CivilFromDays(static_cast<int64_t>(dayNumber_) - kDayNumberOf1970);
    year = static_cast<uint16_t>(date.year);
    month = static_cast<uint8_t>(date.month);
    day = static_cast<uint8_t>(date.day);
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
