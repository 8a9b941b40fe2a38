// A file time as the 14-digit local date value quibDate and quibTime take, and a cache of those values by the second.
#ifndef FLORRIM_FILESYSTEM_FILE_TIME_TEXT_H
#define FLORRIM_FILESYSTEM_FILE_TIME_TEXT_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/string.h"

namespace florrim::filesystem {

// Appends the local date of ticks as QUIBDateTime::AsText writes it (YYYYMMDDhhmmss).
void AppendDateValue(QUIBString &text, uint64_t ticks);

// The date values of the file times met so far, by the second: the files of
// one folder are often written within the same seconds, and each conversion
// asks for the time zone's rules at that moment.
class DateValues {
public:
    DateValues();

    void Append(QUIBString &text, uint64_t ticks) {
        // A zero time has no date, and times near the end of the range may fail
        // to convert within a second that converts: both are converted each time.
        if (ticks == 0 || ticks >= kLargestCached) return AppendDateValue(text, ticks);
        const uint64_t second = ticks / kTicksPerSecond;
        Slot &slot = slots_.At(static_cast<uint32_t>(second % kSlots));
        if (!slot.filled || slot.second != second) Fill(slot, ticks, second);
        text.Append(slot.value);
    }

private:
    static constexpr uint64_t kTicksPerSecond = 10000000;
    static constexpr uint64_t kLargestCached = uint64_t(1) << 62;
    static constexpr uint32_t kSlots = 256;
    struct Slot {
        bool filled = false;
        uint64_t second = 0;
        QUIBString value;
    };
    static void Fill(Slot &slot, uint64_t ticks, uint64_t second);
    QUIBArray<Slot> slots_;
};

} // namespace florrim::filesystem

#endif
