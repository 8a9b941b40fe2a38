// A file time as the 14-digit local date value, written without a text per number, and the cache of those values.
#include "filesystem/file_time_text.h"

#include <utility>

#include "filesystem/item.h"
#include "foundation/date_time.h"
#include "foundation/decimal_text.h"

namespace florrim::filesystem {

void AppendDateValue(QUIBString &text, uint64_t ticks) {
    const DateParts parts = LocalDateOf(ticks);
    const QUIBDateTime when(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    when.GetDate(year, month, day);
    when.GetTime(hour, minute, second);
    char digits[24];
    char *const end = digits + sizeof digits;
    char *at = end;
    for (uint8_t number : {second, minute, hour, day, month})
        at = WriteDecimal(at, number, 2);
    at = WriteDecimal(at, year, 4);
    text.Append(at, static_cast<uint32_t>(end - at));
}

DateValues::DateValues() { slots_.SetCount(kSlots); }

void DateValues::Fill(Slot &slot, uint64_t ticks, uint64_t second) {
    QUIBString value;
    AppendDateValue(value, ticks);
    slot.value = std::move(value);
    slot.second = second;
    slot.filled = true;
}

} // namespace florrim::filesystem
