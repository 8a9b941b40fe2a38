// Numbers written as text in any radix from 2 to 36.
#include <algorithm>

#include "foundation/string.h"

namespace florrim {

namespace {

QUIBString Digits(uint64_t value, uint8_t radix, uint8_t minDigits) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // A radix of 1 would never bring the value to 0; it is refused like 0.
    if (radix < 2 || radix > 36) return QUIBString();
    char digits[256]; // at most 64 digits, or minDigits of padding
    uint32_t count = 0;
    while (value > UINT32_MAX) {
        digits[count++] = kDigits[value % radix];
        value /= radix;
    }
    // The rest in 32 bits, which a 32-bit build divides without a library call.
    uint32_t rest = static_cast<uint32_t>(value);
    do {
        digits[count++] = kDigits[rest % radix];
        rest /= radix;
    } while (rest != 0);
    const uint32_t wanted = minDigits == 0 ? 1 : minDigits;
    while (count < wanted)
        digits[count++] = '0';
    std::reverse(digits, digits + count);
    return QUIBString(digits, count);
}

} // namespace

QUIBString NumberToText(uint32_t value, uint8_t radix, uint8_t minDigits) { return Digits(value, radix, minDigits); }

QUIBString NumberToText64(uint64_t value, uint8_t radix, uint8_t minDigits) { return Digits(value, radix, minDigits); }

} // namespace florrim
