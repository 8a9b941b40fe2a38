// Query strings and url-encoded forms decoded into page variables.
#include "host/server/request_variables.h"

namespace florrim::host {

namespace {

// The -1 lets Decode test both digits before it computes with them.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass and never looks at its own output again: "%2B" gives '+', not a space, and
// "%2541" gives "%41". A '%' without two hex digits after it stays as written.
std::string Decode(std::string_view text, bool plusIsSpace = true) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// The text is split at '&' and '=' before decoding, so "a=x%26y" is one field with the value
// "x&y". Only the first '=' divides: "a=b=c" gives a the value "b=c".
FieldMap ParseUrlEncoded(std::string_view text) {
    FieldMap fields;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(at, end - at);
        if (!piece.empty()) {
            const size_t equals = piece.find('=');
            std::string name = Decode(piece.substr(0, equals));
            std::string value = equals == std::string_view::npos ? std::string() : Decode(piece.substr(equals + 1));
            // emplace leaves an existing entry alone, which is what makes the first value count; a
            // piece such as "=x" has no name and is dropped.
            if (!name.empty()) fields.emplace(std::move(name), std::move(value));
        }
        at = end + 1;
    }
    return fields;
}

// The fragment goes first, so a '?' inside it starts no query: "/p#a?b" gives an empty one. The
// result points into target's characters and must not outlive them.
std::string_view QueryOf(std::string_view target) {
    const size_t hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    const size_t question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

// Cut before decoding, so "%3F" becomes a '?' within the path instead of ending it.
std::string PathOf(std::string_view target) {
    const size_t end = target.find_first_of("?#");
    return Decode(target.substr(0, end), false);
}

// The prefixes differ, so a query parameter and a form field of the same name both survive.
std::map<std::string, std::string> RequestVariables::PageVariables() const {
    std::map<std::string, std::string> variables;
    for (const auto &[name, value] : query)
        variables.emplace("url." + name, value);
    for (const auto &[name, value] : form)
        variables.emplace("form." + name, value);
    return variables;
}

} // namespace florrim::host
