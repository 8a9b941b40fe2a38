// The counts of a page's quibLoop tags, read from the page and matched against variable names.
#include "host/loop_count_patterns.h"

#include "host/host_tags.h"
#include "host/markup.h"
#include "host/text.h"

#include <optional>

namespace florrim::host {

// Finds the variable names that a page's loop counts may stand for. LoopCounts gathers the counts
// as written, CountPatternOf cuts one into the literal pieces around its substitutions, and
// MatchesCountPattern looks for those pieces in a name. The written count goes along with the
// pattern, since the pieces alone do not show whether a substitution stood at either end.
CountPattern CountPatternOf(const std::string &count) {
    CountPattern pieces(1);
    int depth = 0;
    for (const char c : count) {
        if (c == '{') {
            // Only an outermost brace after some text starts a piece: a{b{c}d}e gives a and e, and
            // {x}{y}z gives just z.
            if (depth++ == 0 && !pieces.back().empty()) pieces.emplace_back();
        } else if (c == '}' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            pieces.back() += c;
        }
    }
    // A count that ends in a substitution, or is empty, leaves an unused last piece.
    if (pieces.back().empty()) pieces.pop_back();
    return pieces;
}

bool MatchesCountPattern(const CountPattern &pattern, const std::string &name, const std::string &count) {
    if (count.find('{') == std::string::npos) return name == count;
    size_t at = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const size_t found = name.find(pattern[i], at);
        if (found == std::string::npos) return false;
        // The first piece starts the name unless a substitution comes before it; the last ends it likewise.
        if (i == 0 && count[0] != '{' && found != 0) return false;
        at = found + pattern[i].size();
    }
    return count.back() == '}' || at == name.size();
}

std::vector<std::string> LoopCounts(std::string_view page) {
    std::vector<std::string> counts;
    for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        const HostTag *host = FindHostTag(TagNameAt(page, at), TagPlace::Page);
        if (host == nullptr || host->handler != HostTagHandler::Loop) continue;
        std::optional<ParsedTag> tag = ParseTagAt(page, at);
        if (!tag || tag->closing) continue;
        const std::string *count = FindAttribute(tag->attributes, "count");
        // A pattern without pieces, as from {i}, would match any name.
        if (count != nullptr && !IsWholeNumber(*count) && !CountPatternOf(*count).empty()) counts.push_back(*count);
    }
    return counts;
}

} // namespace florrim::host
