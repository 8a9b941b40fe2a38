// Small text helpers of the host.
#include "host/text.h"

#include "foundation/ascii.h"

namespace florrim::host {

// Compares, classifies and rewrites strings for the host. Case-blind matching goes through
// EqualsIgnoringCase, on which the yes and no words and HasExtension rest. EscapeHtml and
// DecodeBasicEntities undo one another for the five characters escaped, and the rewriting
// functions return a new string and leave their input as it was.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Names are mostly written as they are spelt where they are looked up: one
    // comparison of the bytes settles those.
    return a.size() == b.size() && (a == b || AsciiEqualIgnoringCase(a.data(), b.data(), a.size()));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = AsciiLower(c);
    return out;
}

bool IsYesWord(std::string_view text) {
    for (const char *word : {"yes", "y", "true", "t", "on", "1"}) {
        if (EqualsIgnoringCase(text, word)) return true;
    }
    return false;
}

// A text in neither list, such as "maybe" or an empty one, is neither yes nor no, so a caller must
// not take a false answer here as a yes.
bool IsNoWord(std::string_view text) {
    for (const char *word : {"no", "n", "false", "f", "off", "0"}) {
        if (EqualsIgnoringCase(text, word)) return true;
    }
    return false;
}

bool IsWholeNumber(std::string_view text) {
    // Nineteen nines stay below 2^64 (about 1.8 * 10^19), while twenty digits may not. A sign or a
    // space fails the digit test below.
    if (text.empty() || text.size() > 19) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool HasExtension(std::string_view name, const std::vector<std::string> &extensions) {
    for (const std::string &extension : extensions) {
        // The strict comparison keeps a bare ".html" from matching and keeps the subtraction below
        // from wrapping round.
        if (name.size() > extension.size() &&
            EqualsIgnoringCase(name.substr(name.size() - extension.size()), extension))
            return true;
    }
    return false;
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// One pass from left to right: decoded output is not looked at again, so "&amp;lt;" becomes "&lt;"
// and not "<". An ampersand that starts no listed reference is copied.
std::string DecodeBasicEntities(std::string_view text) {
    static const struct {
        std::string_view reference;
        char character;
    } references[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}, {"&#39;", '\''}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == '&') {
            for (const auto &r : references) {
                if (text.substr(i, r.reference.size()) == r.reference) {
                    out += r.character;
                    i += r.reference.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += text[i++];
    }
    return out;
}

std::string QuotedForReport(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes. A
        // line feed (0x0A) comes out as \x0A.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x";
            quoted += digits[byte >> 4];
            quoted += digits[byte & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string ListedWords(std::string_view words) {
    std::string listed;
    for (char c : words)
        listed += c == ' ' ? std::string(", ") : std::string(1, c);
    return listed;
}

} // namespace florrim::host
