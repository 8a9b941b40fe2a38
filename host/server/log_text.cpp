// EscapeLogText: request text as a log may hold it.
#include "host/server/log_text.h"

namespace florrim::host {

std::string EscapeLogText(std::string_view text, LogField field) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative, and its shifted value would
        // index before kDigits.
        const unsigned char u = static_cast<unsigned char>(c);
        if (field == LogField::Quoted && c == '"') {
            out += "\\\"";
        } else if (u < 0x20 || u >= 0x7F || (field == LogField::Quoted && c == '\\')) {
            // Always two digits, high half first: a newline, 0x0A, becomes \x0A.
            out += "\\x";
            out += kDigits[u >> 4];
            out += kDigits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace florrim::host
