// Decimal digits written into a caller's buffer or onto the end of a text, with no text made for each number.
#ifndef FLORRIM_FOUNDATION_DECIMAL_TEXT_H
#define FLORRIM_FOUNDATION_DECIMAL_TEXT_H

#include <cstdint>

#include "foundation/string.h"

namespace florrim {

// Writes value in decimal, with at least minDigits digits, ending just before end; answers where it begins. The
// buffer must hold 20 bytes, or minDigits if that is more.
inline char *WriteDecimal(char *end, uint64_t value, uint32_t minDigits = 1) {
    char *at = end;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (static_cast<uint32_t>(end - at) < minDigits)
        *--at = '0';
    return at;
}

inline void AppendDecimal(QUIBString &text, uint64_t value) {
    char digits[20];
    char *const end = digits + sizeof digits;
    const char *begin = WriteDecimal(end, value);
    text.Append(begin, static_cast<uint32_t>(end - begin));
}

} // namespace florrim

#endif
