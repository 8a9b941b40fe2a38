// QUIBDateTime: a moment as a day number and the seconds since midnight, written as 14 digits.
//
// The day number is the Julian Date at the start (midnight) of the calendar
// day with its fraction cut off, one less than the Julian Day Number: 1 January
// 2000 is 2451544, 1 January 1970 is 2440587. The calendar is the Gregorian
// one for every date, also before its introduction. Making a value from
// calendar numbers and reading them back are exact inverses for every real
// date; numbers out of their ranges (month 13, hour 30) give some defined
// value and never undefined behaviour.
#ifndef FLORRIM_FOUNDATION_DATE_TIME_H
#define FLORRIM_FOUNDATION_DATE_TIME_H

#include <cstdint>

#include "foundation/object.h"
#include "foundation/string.h"

class QUIBDateTime : public QUIBObject {
public:
    // year is the full year (2002); month 1 to 12, day 1 to 31, hour 0 to 23, minute and second 0 to 59.
    QUIBDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);
    ~QUIBDateTime() override;

    uint32_t DayNumber() const { return dayNumber_; }
    uint32_t SecondsOfDay() const { return secondsOfDay_; }

    // The calendar numbers the value stands for.
    void GetDate(uint16_t &year, uint8_t &month, uint8_t &day) const;
    void GetTime(uint8_t &hour, uint8_t &minute, uint8_t &second) const;

    // Year, month, day, hour, minute, second with no separators, every number
    // but the year in two digits: 21 June 2002 18:13:44 is "20020621181344".
    // May raise QUIBObject::MemoryAllocationFailure.
    QUIBString AsText() const;

private:
    uint32_t dayNumber_;
    uint32_t secondsOfDay_;
};

#endif
