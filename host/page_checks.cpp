// Near names, the few words some parameters know, and the tag that describes its own page.
#include "host/page_checks.h"

#include "host/text.h"

#include "foundation/ascii.h"

#include <algorithm>
#include <vector>

namespace florrim::host {

namespace {

enum class ValueKind {
    Any,     // any value: listed for repeats only
    Words,   // one of the words, in any letter case
    YesNo,   // a yes/no word
    Filter,  // a kind word, or an extension pattern *.EXT
    Pattern, // one wildcard pattern
};

struct ParameterRule {
    std::string_view tag, parameter;
    ValueKind kind;
    std::string_view accepted;  // the words, separated by spaces, as the page author is told them
    std::string_view otherwise; // what the tag does with any other value
    bool repeats;               // every occurrence is read
};

constexpr std::string_view kYesNoWords = "yes no true false y n t f on off 1 0";

// What the module's handlers accept, as docs/tags.md lists it.
constexpr ParameterRule kParameterRules[] = {
    {"quibIncludeFile", "verifyFileExistence", ValueKind::YesNo, kYesNoWords, "is read as no", false},
    {"quibModifyFile", "appendCRLF", ValueKind::YesNo, kYesNoWords, "is read as no", false},
    {"quibListFolder", "quoteResult", ValueKind::YesNo, kYesNoWords, "is read as no", false},
    {"quibListFolder", "mode", ValueKind::Words, "names", "lists the names, never quoted", false},
    {"quibListFolder", "filter", ValueKind::Filter, "files folders *.EXT", "is ignored", true},
    {"quibListFolder", "pattern", ValueKind::Pattern, "", "", true},
    {"quibGetFileInfo", "units", ValueKind::Words,
     "b bytes K kilo kilobytes M mega megabytes G giga gigabytes T tera terabytes auto", "is read as bytes", false},
};

bool IsOneOf(std::string_view value, std::string_view words) {
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string_view::npos) end = words.size();
        if (EqualsIgnoringCase(value, words.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

bool Accepts(const ParameterRule &rule, std::string_view value) {
    if (value.empty()) return true;
    switch (rule.kind) {
    case ValueKind::Any:
    case ValueKind::Pattern: return true;
    case ValueKind::Words:
    case ValueKind::YesNo: return IsOneOf(value, rule.accepted);
    case ValueKind::Filter:
        return EqualsIgnoringCase(value, "files") || EqualsIgnoringCase(value, "folders") ||
               value.compare(0, 2, "*.") == 0;
    }
    return true;
}

// "*.jpg,*.png" written as pattern="*.jpg" pattern="*.png".
std::string OnePerParameter(const std::string &name, const std::string &value) {
    std::string written;
    size_t at = 0;
    while (at <= value.size()) {
        size_t end = value.find(',', at);
        if (end == std::string::npos) end = value.size();
        std::string piece = value.substr(at, end - at);
        piece.erase(0, piece.find_first_not_of(' '));
        piece.erase(piece.find_last_not_of(' ') + 1);
        if (!piece.empty()) written += (written.empty() ? "" : " ") + name + "=\"" + piece + "\"";
        at = end + 1;
    }
    return written;
}

// A value the tag takes, but as something else than it seems to mean: a
// list in one pattern, or a wildcard in the literal rest of an extension.
std::optional<std::string> PatternSlip(const ParameterRule &rule, std::string_view tag, const std::string &name,
                                       const std::string &value) {
    const std::string written = name + "=\"" + value + "\" of <" + std::string(tag) + "> ";
    const bool extension = rule.kind == ValueKind::Filter && value.compare(0, 2, "*.") == 0;
    if (rule.kind != ValueKind::Pattern && !extension) return std::nullopt;
    if (value.find(',') != std::string::npos) {
        return written + "is one pattern, and its \",\" matches only a \",\" in a name; write one pattern per " +
               "parameter: " + OnePerParameter(name, value);
    }
    if (extension && value.find_first_of("*?", 2) != std::string::npos) {
        return written + "keeps only the names ending in \"" + value.substr(1) +
               "\", as the rest of an extension is taken literally; for a wildcard write pattern=\"" + value + "\"";
    }
    return std::nullopt;
}

} // namespace

// The optimal string alignment distance, row by row, with only the cells
// within limit of the diagonal filled: a page with many variables asks it of
// each of them.
size_t NameDistance(std::string_view a, std::string_view b, size_t limit) {
    const size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > limit) return limit + 1;
    const size_t far = limit + 1;
    std::vector<size_t> before(m + 1, far), previous(m + 1, far), current(m + 1, far);
    for (size_t j = 0; j <= std::min(m, limit); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        std::fill(current.begin(), current.end(), far);
        if (i <= limit) current[0] = i;
        const size_t from = i > limit ? i - limit : 1, to = std::min(m, i + limit);
        size_t rowBest = current[0];
        for (size_t j = from; j <= to; ++j) {
            const size_t cost = AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]) ? 0 : 1;
            size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && AsciiLower(a[i - 1]) == AsciiLower(b[j - 2]) &&
                AsciiLower(a[i - 2]) == AsciiLower(b[j - 1]))
                best = std::min(best, before[j - 2] + 1);
            current[j] = std::min(best, far);
            rowBest = std::min(rowBest, current[j]);
        }
        if (rowBest > limit) return far;
        before.swap(previous);
        previous.swap(current);
    }
    return std::min(previous[m], far);
}

NearestName::NearestName(std::string_view written)
    : written_(LowerAscii(written)), limit_(written.size() <= 4    ? 1
                                            : written.size() <= 10 ? 2
                                                                   : 3),
      original_(written) {}

void NearestName::Consider(std::string_view candidate) {
    if (candidate == original_ || bestSameLetters_) return;
    if (EqualsIgnoringCase(candidate, original_)) {
        best_ = std::string(candidate);
        bestDistance_ = 0;
        bestSameLetters_ = true;
        return;
    }
    // Only a nearer candidate replaces the best so far, so the search for it stops sooner.
    if (best_ && bestDistance_ <= 1) return;
    const size_t limit = best_ ? bestDistance_ - 1 : limit_;
    const size_t distance = NameDistance(written_, candidate, limit);
    if (distance > limit) return;
    best_ = std::string(candidate);
    bestDistance_ = distance;
}

std::optional<std::string> NearestName::Best() const { return best_; }

std::vector<ValueWarning> CheckParameterValues(std::string_view tag, const Attributes &attributes) {
    std::vector<ValueWarning> warnings;
    for (const ParameterRule &rule : kParameterRules) {
        if (!EqualsIgnoringCase(rule.tag, tag)) continue;
        bool seen = false;
        for (size_t i = 0; i < attributes.size(); ++i) {
            const auto &[name, value] = attributes[i];
            if (!EqualsIgnoringCase(name, rule.parameter)) continue;
            // Only the first is read of a parameter that does not repeat (a repeat is warned about on its own).
            if (seen && !rule.repeats) break;
            seen = true;
            if (Accepts(rule, value)) {
                if (std::optional<std::string> slip = PatternSlip(rule, tag, name, value))
                    warnings.push_back({i, std::move(*slip)});
                continue;
            }
            warnings.push_back({i, name + "=\"" + value + "\" of <" + std::string(tag) + "> " +
                                       std::string(rule.otherwise) + "; the values it knows are " +
                                       ListedWords(rule.accepted)});
        }
    }
    std::sort(warnings.begin(), warnings.end(),
              [](const ValueWarning &a, const ValueWarning &b) { return a.attribute < b.attribute; });
    return warnings;
}

bool TakesRepeatedParameter(std::string_view tag, std::string_view parameter) {
    for (const ParameterRule &rule : kParameterRules) {
        if (rule.repeats && EqualsIgnoringCase(rule.tag, tag) && EqualsIgnoringCase(rule.parameter, parameter))
            return true;
    }
    return false;
}

std::optional<std::string> PageItselfWarning(std::string_view tag, const Attributes &attributes) {
    if (!EqualsIgnoringCase(tag, "quibGetFileInfo")) return std::nullopt;
    for (const auto &[name, value] : attributes) {
        if (EqualsIgnoringCase(name, "fileLocation")) {
            if (!value.empty()) return std::nullopt;
            break;
        }
    }
    std::string message = "<" + std::string(tag) + "> has no fileLocation, so it describes the page itself";
    // A slip of the name is the likely cause: say which attribute it was.
    for (const auto &[name, value] : attributes) {
        NearestName nearest(name);
        nearest.Consider("fileLocation");
        if (nearest.Best()) return message + "; attribute " + name + " is not read: did you mean fileLocation?";
    }
    return message;
}

} // namespace florrim::host
