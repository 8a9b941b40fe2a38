// Decoding of backslash escapes in a text: \\ \n \r \t \v, and three-digit byte values.
#include <cstring>
#include <utility>

#include "foundation/string.h"

namespace florrim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the escape at text[i] (a backslash) and the byte it stands
// for, or 0 when the bytes there are left as they are.
uint32_t Escape(const char *text, uint32_t length, uint32_t i, bool numeric, char &decoded) {
    if (i + 1 >= length) return 0;
    switch (text[i + 1]) {
    case '\\': decoded = '\\'; return 2;
    case 'n': decoded = '\n'; return 2;
    case 'r': decoded = '\r'; return 2;
    case 't': decoded = '\t'; return 2;
    case 'v': decoded = '\v'; return 2;
    case '0':
    case '1':
    case '2':
        if (numeric && length - i > 3 && IsDigit(text[i + 2]) && IsDigit(text[i + 3])) {
            const int value = 100 * (text[i + 1] - '0') + 10 * (text[i + 2] - '0') + (text[i + 3] - '0');
            decoded = static_cast<char>(value % 256);
            return 4;
        }
        return 0;
    default: return 0;
    }
}

} // namespace

void DecodeEscapes(QUIBString &text, bool numeric) {
    const QUIBString source(text);
    const char *in = source.CText();
    const uint32_t length = source.Length();
    char decoded = 0;

    // A text with nothing to decode stays as it is, storage and all.
    uint32_t first = 0;
    for (;; ++first) {
        const void *slash = first < length ? std::memchr(in + first, '\\', length - first) : nullptr;
        if (slash == nullptr) return;
        first = static_cast<uint32_t>(static_cast<const char *>(slash) - in);
        if (Escape(in, length, first, numeric, decoded) != 0) break;
    }

    // One pass: a decoded byte, or a backslash left in place, is never looked at again.
    QUIBString result;
    char *out = result.LockBuffer(length);
    std::memcpy(out, in, first);
    uint32_t written = first;
    for (uint32_t i = first; i < length;) {
        const uint32_t used = in[i] == '\\' ? Escape(in, length, i, numeric, decoded) : 0;
        if (used != 0) {
            out[written++] = decoded;
            i += used;
        } else {
            out[written++] = in[i++];
        }
    }
    result.UnlockBuffer(written);
    text = std::move(result);
}

} // namespace florrim
