// Parsing and settling byte ranges.
#include "host/server/byte_ranges.h"

#include "host/text.h"

#include <algorithm>
#include <optional>

namespace florrim::host {

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text and lives no longer
// than that text.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Decimal digits only, no sign, no overflow.
std::optional<uint64_t> Number(std::string_view digits) {
    // Nineteen digits is the most that fits whatever the digits are: 9999999999999999999 is below
    // the 64-bit limit, while a twenty-digit number may not be. The length counts leading zeros
    // too.
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// One piece as written, before the file's size is applied: "500-" has only first, "-200" only
// last, "0-99" both.
struct RangePiece {
    std::optional<uint64_t> first, last; // "-N": no first, last is the suffix length
};

// Splits at the first dash, so "5-9" gives 5 and 9, while "-5-" fails because "5-" is not a
// number. Blanks are dropped around the piece but not beside the dash. A lone "-" and a reversed
// pair such as "9-5" are errors, which make the caller ignore the whole header.
std::optional<RangePiece> ParsePiece(std::string_view text) {
    text = Trimmed(text);
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    RangePiece range;
    const std::string_view left = text.substr(0, dash), right = text.substr(dash + 1);
    if (!left.empty() && !(range.first = Number(left))) return std::nullopt;
    if (!right.empty() && !(range.last = Number(right))) return std::nullopt;
    if (!range.first && !range.last) return std::nullopt;
    if (range.first && range.last && *range.last < *range.first) return std::nullopt;
    return range;
}

} // namespace

// Works in two passes: the first judges only the syntax, and a fault in any piece gives Whole; the
// second applies the size, and there a piece that cannot be met is merely dropped.
RangeAnswer SettleRanges(std::string_view header, uint64_t size) {
    RangeAnswer whole;
    header = Trimmed(header);
    const size_t equals = header.find('=');
    if (equals == std::string_view::npos || !EqualsIgnoringCase(Trimmed(header.substr(0, equals)), "bytes")) {
        return whole;
    }
    std::vector<RangePiece> pieces;
    std::string_view rest = header.substr(equals + 1);
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // Empty list elements are allowed ("bytes=0-1,,5-6").
        if (!Trimmed(piece).empty()) {
            std::optional<RangePiece> range = ParsePiece(piece);
            // The seventeenth non-empty piece gives up the header; empty list elements do not
            // count.
            if (!range || pieces.size() == kMaxRanges) return whole;
            pieces.push_back(*range);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (pieces.empty()) return whole;

    RangeAnswer answer;
    for (const RangePiece &asked : pieces) {
        ByteRange range;
        if (!asked.first) { // the last N bytes
            // "-0" asks for nothing, and an empty file has no last byte. Skipping both keeps size
            // - 1 below from wrapping.
            if (*asked.last == 0 || size == 0) continue;
            // With a size of 1000, "-200" becomes 800-999 and "-5000" becomes 0-999.
            range.first = *asked.last >= size ? 0 : size - *asked.last;
            range.last = size - 1;
        } else {
            if (*asked.first >= size) continue;
            range.first = *asked.first;
            // With a size of 1000, both "900-" and "900-5000" become 900-999.
            range.last = asked.last && *asked.last < size ? *asked.last : size - 1;
        }
        answer.ranges.push_back(range);
    }
    if (answer.ranges.empty()) {
        answer.kind = RangeAnswer::Kind::Unsatisfiable;
        return answer;
    }
    // Merging looks only at the last range kept, so it needs the ranges in ascending order of
    // first.
    std::sort(answer.ranges.begin(), answer.ranges.end(),
              [](const ByteRange &a, const ByteRange &b) { return a.first < b.first; });
    std::vector<ByteRange> merged{answer.ranges.front()};
    for (size_t i = 1; i < answer.ranges.size(); ++i) {
        ByteRange &end = merged.back();
        const ByteRange &next = answer.ranges[i];
        // The + 1 joins neighbours: 0-99 and 100-199 become 0-199. It cannot overflow, since last
        // is at most size - 1.
        if (next.first <= end.last + 1) {
            // The larger end is kept because the next range may lie inside this one, as 100-200
            // does in 0-500.
            end.last = std::max(end.last, next.last);
        } else {
            merged.push_back(next);
        }
    }
    answer.ranges = std::move(merged);
    answer.kind = RangeAnswer::Kind::Partial;
    return answer;
}

} // namespace florrim::host
