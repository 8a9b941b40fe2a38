// ASCII letter case: the one folding of the 26 letters for the module, its platform layer and the host.
//
//     florrim::AsciiLower('Q') == 'q';  florrim::AsciiUpper('q') == 'Q';  florrim::AsciiLower('\xC4') == '\xC4'
//
// Names are bytes with no encoding, so only A-Z and a-z change, whatever the locale (tolower would follow
// it). Header-only and allocation-free, so that the platform layer and the host, which link nothing of
// the foundation, may include it. QUIBString's case tables (foundation/string.h) fold the same way.
#ifndef FLORRIM_FOUNDATION_ASCII_H
#define FLORRIM_FOUNDATION_ASCII_H

#include <cstddef>

namespace florrim {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The first `length` bytes of `a` and `b` are equal once folded.
constexpr bool AsciiEqualIgnoringCase(const char *a, const char *b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // Names are mostly written in the case they are compared with: equal bytes need no folding.
        if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

} // namespace florrim

#endif // FLORRIM_FOUNDATION_ASCII_H
