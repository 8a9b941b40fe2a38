// Reading tags out of page text.
#include "host/markup.h"

#include "host/text.h"

namespace florrim::host {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The UTF-8 curly quotes a word processor puts in place of ' and ".
bool HasTypographicQuote(std::string_view text) {
    // All four begin with the same byte, which plain ASCII text never holds.
    if (text.find('\xE2') == std::string_view::npos) return false;
    for (std::string_view quote : {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99"}) {
        if (text.size() >= quote.size() && (text.compare(0, quote.size(), quote) == 0 ||
                                            text.compare(text.size() - quote.size(), quote.size(), quote) == 0)) {
            return true;
        }
    }
    return false;
}

bool HasQuote(std::string_view text) { return text.find_first_of("\"'") != std::string_view::npos; }

} // namespace

std::string_view TagNameAt(std::string_view text, size_t at) {
    if (at >= text.size() || text[at] != '<') return {};
    size_t i = at + 1;
    if (i < text.size() && text[i] == '/') ++i;
    if (i >= text.size() || !IsLetter(text[i])) return {};
    size_t start = i;
    while (i < text.size() && IsNameChar(text[i]))
        ++i;
    return text.substr(start, i - start);
}

std::optional<ParsedTag> ParseTagAt(std::string_view text, size_t at, std::vector<QuoteFlaw> *flaws) {
    ParsedTag tag;
    tag.begin = at;
    size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::string_view name = TagNameAt(text, at);
    if (name.empty()) return std::nullopt;
    i += name.size();
    if (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '/') return std::nullopt;
    tag.name = std::string(name);

    while (true) {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        // The end of the text or an unquoted '<' before the '>': never ended.
        if (i >= text.size() || text[i] == '<') return std::nullopt;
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
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '<' &&
               !(text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>')) {
            ++i;
        }
        std::string attributeName(text.substr(nameStart, i - nameStart));
        if (attributeName.empty()) ++i; // a stray '=': skip it
        const auto note = [&](QuoteFlaw::Kind kind) {
            if (flaws != nullptr) flaws->push_back({kind, nameStart, attributeName});
        };
        // Looked for only when asked: the closing-tag passes parse every tag again.
        const auto noteQuotesIn = [&](std::string_view written) {
            if (flaws == nullptr) return;
            if (HasTypographicQuote(written)) {
                note(QuoteFlaw::Kind::Typographic);
            } else if (HasQuote(written)) {
                note(QuoteFlaw::Kind::Stray);
            }
        };
        noteQuotesIn(attributeName);
        size_t afterName = i;
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            if (i >= text.size()) return std::nullopt;
            if (text[i] == '"' || text[i] == '\'') {
                const char quote = text[i++];
                size_t close = text.find(quote, i);
                if (close == std::string_view::npos) {
                    note(QuoteFlaw::Kind::NeverClosed);
                    return std::nullopt;
                }
                value = std::string(text.substr(i, close - i));
                i = close + 1;
                // A missing or extra quote pairs this one with the next value's opening quote.
                if (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '/') {
                    note(QuoteFlaw::Kind::RunsOn);
                }
            } else {
                size_t start = i;
                while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '<')
                    ++i;
                value = std::string(text.substr(start, i - start));
                noteQuotesIn(value);
            }
        } else {
            i = afterName;
        }
        if (!attributeName.empty()) {
            // Room for a usual tag's attributes at once, not grown one by one.
            if (tag.attributes.empty()) {
                tag.attributes.reserve(4);
                tag.attributeAt.reserve(4);
            }
            tag.attributes.emplace_back(std::move(attributeName), std::move(value));
            tag.attributeAt.push_back(nameStart);
        }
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
    }
    return std::nullopt;
}

// The pass FindClosingTag makes from any opening tag is the tail of the pass
// from the start of the text (both look at every '<'), and its answer is the
// first closing tag that brings the depth below where it started: the usual
// pairing by a stack.
const ClosingTagMatcher::Pairs &ClosingTagMatcher::PairsOf(std::string_view name) {
    const std::string key = LowerAscii(name);
    auto found = byName_.find(key);
    if (found != byName_.end()) return found->second;
    Pairs &pairs = byName_[key];
    std::vector<size_t> open;
    for (size_t at = text_.find('<'); at != std::string_view::npos; at = text_.find('<', at + 1)) {
        if (!EqualsIgnoringCase(TagNameAt(text_, at), name)) continue;
        std::optional<ParsedTag> tag = ParseTagAt(text_, at);
        if (!tag) continue;
        if (tag->closing) {
            if (!open.empty()) {
                pairs.byOpening[open.back()] = Span{tag->begin, tag->end};
                open.pop_back();
            }
        } else if (!tag->selfClosing) {
            open.push_back(tag->begin);
            pairs.byOpening[tag->begin] = std::nullopt;
        }
    }
    return pairs;
}

std::optional<ParsedTag> ClosingTagMatcher::ClosingOf(const ParsedTag &opening) {
    const Pairs &pairs = PairsOf(opening.name);
    auto found = pairs.byOpening.find(opening.begin);
    // Every tag of the name that parses is in the pass; anything else is asked directly.
    if (found == pairs.byOpening.end()) return FindClosingTag(text_, opening.end, opening.name);
    if (!found->second) return std::nullopt;
    ParsedTag closing;
    closing.name = std::string(text_.substr(found->second->begin + 2, opening.name.size()));
    closing.begin = found->second->begin;
    closing.end = found->second->end;
    closing.closing = true;
    return closing;
}

} // namespace florrim::host
