// Reading tags out of page text.
#include "host/markup.h"

#include "host/text.h"

namespace florrim::host {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::string TagNameAt(std::string_view text, size_t at) {
    if (at >= text.size() || text[at] != '<') return {};
    size_t i = at + 1;
    if (i < text.size() && text[i] == '/') ++i;
    if (i >= text.size() || !IsLetter(text[i])) return {};
    size_t start = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    return std::string(text.substr(start, i - start));
}

std::optional<ParsedTag> ParseTagAt(std::string_view text, size_t at) {
    ParsedTag tag;
    tag.begin = at;
    size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    tag.name = TagNameAt(text, at);
    if (tag.name.empty()) return std::nullopt;
    i += tag.name.size();
    if (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '/') return std::nullopt;

    while (true) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>') {
            tag.selfClosing = true;
            tag.end = i + 2;
            return tag;
        }
        size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' &&
               !(text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>')) {
            ++i;
        }
        std::string name(text.substr(nameStart, i - nameStart));
        if (name.empty()) ++i;  // a stray '=': skip it
        size_t afterName = i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && IsSpace(text[i])) ++i;
            if (i >= text.size()) return std::nullopt;
            if (text[i] == '"' || text[i] == '\'') {
                const char quote = text[i++];
                size_t close = text.find(quote, i);
                if (close == std::string_view::npos) return std::nullopt;
                value = std::string(text.substr(i, close - i));
                i = close + 1;
            } else {
                size_t start = i;
                while (i < text.size() && !IsSpace(text[i]) && text[i] != '>') ++i;
                value = std::string(text.substr(start, i - start));
            }
        } else {
            i = afterName;
        }
        if (!name.empty()) tag.attributes.emplace_back(std::move(name), std::move(value));
    }
}

std::optional<ParsedTag> FindClosingTag(std::string_view text, size_t from, std::string_view name) {
    size_t depth = 0;
    for (size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (!EqualsIgnoringCase(TagNameAt(text, at), name)) continue;
        std::optional<ParsedTag> tag = ParseTagAt(text, at);
        if (!tag) continue;
        if (tag->closing) {
            if (depth == 0) return tag;
            --depth;
        } else if (!tag->selfClosing) {
            ++depth;
        }
        at = tag->end - 1;
    }
    return std::nullopt;
}

}  // namespace florrim::host
