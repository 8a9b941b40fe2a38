// Fuzzes the foundation's text operations against plain models: search, field splitting, escapes, number text, edits.
//
// Calls: QUIBString::Find (forward and backward, with and without case),
// ReplaceAll, StartsWith/EndsWith, Compare, the edits (Append, Insert, Replace,
// Remove, Cut, SetLength, TrimRightChar, Trim, Reverse) on a text whose
// storage a copy shares, QUIBDelimitedText, DecodeEscapes, NumberToText and
// NumberToText64.
#include "foundation/delimited_text.h"
#include "foundation/string.h"

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

using florrim::All;
using florrim::DecodeEscapes;
using florrim::HasOption;
using florrim::kBackward;
using florrim::kIgnoreCase;
using florrim::kUpperCaseTable;
using florrim::NumberToText;
using florrim::NumberToText64;
using florrim::TextOptions;

namespace {

// Copies by length rather than up to the first zero byte, so a text with zeros inside is compared
// whole.
std::string Of(const QUIBString &text) { return std::string(text.CText(), text.Length()); }

// Folding goes through the library's own upper-case table, so the models and the code under test
// agree on which bytes count as the same letter.
unsigned char Fold(unsigned char c, bool ignoreCase) { return ignoreCase ? kUpperCaseTable[c] : c; }

// Does no bounds check: the caller must make sure that at + pattern.size() does not pass the end
// of text. An empty pattern matches, which the callers rule out where they expect otherwise.
bool SameAt(const std::string &text, size_t at, const std::string &pattern, bool ignoreCase) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (Fold(static_cast<unsigned char>(text[at + i]), ignoreCase) !=
            Fold(static_cast<unsigned char>(pattern[i]), ignoreCase)) {
            return false;
        }
    }
    return true;
}

// The search as the header describes it, one position at a time.
bool ModelFind(const std::string &text, const std::string &pattern, uint32_t start, uint32_t range, bool ignoreCase,
               bool backward, uint32_t &foundAt) {
    // Held in 64 bits so that start + range cannot wrap: start 3 with range 0xFFFFFFFF must reach
    // the end of the text, not position 2.
    const uint64_t length = text.size(), m = pattern.size();
    if (m == 0 || length == 0) return false;
    if (!backward) {
        if (start >= length) return false;
        // The range limits where a match may end, not just where it may begin. In "abcabc",
        // looking for "bc" from 2 with range 3 gives end 5; positions 2 and 3 do not match, and
        // the "bc" at 4 would end at 6, so nothing is found.
        const uint64_t end = std::min<uint64_t>(length, static_cast<uint64_t>(start) + range);
        for (uint64_t p = start; p + m <= end; ++p) {
            if (SameAt(text, p, pattern, ignoreCase)) return foundAt = static_cast<uint32_t>(p), true;
        }
        return false;
    }
    // Going backward, start is the last character a match may cover, and one past the end is
    // pulled back to the last character. In "abcabc", looking for "bc" from 4 with range 4 gives
    // last 4 and lowest 1; the "bc" at 4 would cover character 5, so the search tries 3, 2 and
    // then finds 1.
    const uint64_t last = std::min<uint64_t>(start, length - 1);
    const uint64_t window = std::min<uint64_t>(range, last + 1);
    // Also ends a search with range 0, as m is at least 1 here. Past this line last + 1 - m is not
    // below lowest, so the unsigned p neither wraps nor starts under its stopping point.
    if (m > window) return false;
    const uint64_t lowest = last + 1 - window;
    for (uint64_t p = last + 1 - m;; --p) {
        if (SameAt(text, p, pattern, ignoreCase)) return foundAt = static_cast<uint32_t>(p), true;
        // Tested after the comparison and before the decrement: lowest can be 0, and a condition
        // such as p >= lowest would then hold forever for an unsigned p.
        if (p == lowest) return false;
    }
}

// Positions and counts: mostly inside the text, sometimes anywhere.
uint32_t Position(FuzzInput &in, size_t length) {
    const uint8_t kind = in.Byte();
    // Gives 0 to length + 1, so the end itself and one place beyond it come up often. An empty
    // text takes 0 or 1 from kind without drawing another byte.
    if (kind < 200) return static_cast<uint32_t>(length == 0 ? kind % 2 : in.Byte() % (length + 2));
    if (kind < 240) return All;
    return in.Word();
}

void Search(FuzzInput &in, const std::string &a, const std::string &b) {
    const QUIBString text(a.data(), static_cast<uint32_t>(a.size()));
    const TextOptions options = static_cast<TextOptions>(in.Byte()) & (kIgnoreCase | kBackward);
    const uint32_t start = Position(in, a.size()), range = Position(in, a.size());
    // A mark that a miss must leave in place; the check on found below compares with it.
    uint32_t found = 0x12345678, expected = 0;
    const bool hit = text.Find(b.data(), static_cast<uint32_t>(b.size()), start, range, options, found);
    const bool modelHit =
        ModelFind(a, b, start, range, HasOption(options, kIgnoreCase), HasOption(options, kBackward), expected);
    FUZZ_CHECK(hit == modelHit);
    FUZZ_CHECK(hit ? found == expected : found == 0x12345678);

    const bool ignoreCase = HasOption(options, kIgnoreCase);
    // An empty pattern is expected to be neither a prefix nor a suffix, unlike in std::string. The
    // options may still hold kBackward, which must make no difference to these calls.
    FUZZ_CHECK(text.StartsWith(b.data(), static_cast<uint32_t>(b.size()), options) ==
               (!b.empty() && b.size() <= a.size() && SameAt(a, 0, b, ignoreCase)));
    FUZZ_CHECK(text.EndsWith(b.data(), static_cast<uint32_t>(b.size()), options) ==
               (!b.empty() && b.size() <= a.size() && SameAt(a, a.size() - b.size(), b, ignoreCase)));
    // Only equality is checked, not which side sorts first. Here two empty texts do count as
    // equal.
    const bool equal = text.Compare(b.data(), static_cast<uint32_t>(b.size()), options) == QUIBCompareResult::Equal;
    FUZZ_CHECK(equal == (a.size() == b.size() && SameAt(a, 0, b, ignoreCase)));

    // ReplaceAll: the left-to-right, non-overlapping matches of the original text.
    if (!b.empty() && b.find('\0') == std::string::npos) {
        // ReplaceAll gets the pattern as a zero-terminated string, so a zero byte inside it would
        // cut it short there but not in the model. An empty pattern would keep the loop below from
        // advancing.
        const std::string with = in.TextString();
        std::string model;
        uint32_t count = 0;
        // Start of the text not yet copied to the model. With "aaa", pattern "aa" and replacement
        // "x", the match at 0 moves from and p to 2, the loop ends, and the leftover "a" makes
        // "xa" with a count of 1.
        size_t from = 0;
        for (size_t p = 0; p + b.size() <= a.size();) {
            if (SameAt(a, p, b, ignoreCase)) {
                model += a.substr(from, p - from) + with;
                p += b.size();
                from = p;
                ++count;
            } else {
                ++p;
            }
        }
        model += a.substr(from);
        QUIBString replaced(text);
        FUZZ_CHECK(replaced.ReplaceAll(b.c_str(), QUIBString(with.data(), static_cast<uint32_t>(with.size())),
                                       options & kIgnoreCase) == count);
        FUZZ_CHECK(Of(replaced) == model);
        // The replaced text began as a copy of this one, so the edit must not show through storage
        // the two share.
        FUZZ_CHECK(Of(text) == a);
    }
}

void Split(FuzzInput &in, const std::string &a, const std::string &b) {
    const TextOptions options = static_cast<TextOptions>(in.Byte()) & kIgnoreCase;
    const QUIBString text(a.data(), static_cast<uint32_t>(a.size()));
    const QUIBString separator(b.data(), static_cast<uint32_t>(b.size()));
    const QUIBDelimitedText fields(text, separator, options);
    if (a.empty() || b.empty()) {
        FUZZ_CHECK(fields.FieldCount() == 0);
        return;
    }
    FUZZ_CHECK(fields.FieldCount() >= 1);
    // Rebuilds the text from its fields, taking each separator from the text because its case may
    // differ from b. Splitting "xAyaz" at "a" without regard to case gives x, y, z, and the joined
    // text must again hold "A" and then "a".
    std::string joined;
    for (uint32_t i = 0; i < fields.FieldCount(); ++i) {
        const std::string field = Of(fields.Field(i));
        if (i + 1 < fields.FieldCount()) {
            joined += field;
            const size_t at = joined.size();
            FUZZ_CHECK(at + b.size() <= a.size() && SameAt(a, at, b, HasOption(options, kIgnoreCase)));
            joined += a.substr(at, b.size()); // the separator as it stands in the text
        } else {
            joined += field;
        }
    }
    FUZZ_CHECK(joined == a);
    // An index past the last field must give an empty text, both just past it and at the far value
    // All.
    FUZZ_CHECK(fields.Field(fields.FieldCount()).IsEmpty());
    FUZZ_CHECK(fields.Field(All).IsEmpty());
}

void Escapes(FuzzInput &in, const std::string &a) {
    const bool numeric = in.Flag();
    std::string model;
    for (size_t i = 0; i < a.size();) {
        if (a[i] == '\\' && i + 1 < a.size()) {
            const char next = a[i + 1];
            // strchr also finds the terminator when asked for a zero byte, hence the test of next
            // against 0 below.
            const char *simple = std::strchr("\\nrtv", next);
            if (next != 0 && simple != nullptr) {
                model += "\\\n\r\t\v"[simple - "\\nrtv"];
                i += 2;
                continue;
            }
            // A numeric escape is a backslash and exactly three decimal digits, the first from 0
            // to 2. The value is taken modulo 256: \065 gives 65, and \299 gives 43.
            if (numeric && next >= '0' && next <= '2' && i + 3 < a.size() &&
                std::isdigit(static_cast<unsigned char>(a[i + 2])) &&
                std::isdigit(static_cast<unsigned char>(a[i + 3]))) {
                model += static_cast<char>(std::stoi(a.substr(i + 1, 3)) % 256);
                i += 4;
                continue;
            }
        }
        // An unknown or incomplete escape keeps its backslash, and the character after it is then
        // handled by itself. A backslash at the very end stays too.
        model += a[i++];
    }
    QUIBString text(a.data(), static_cast<uint32_t>(a.size()));
    // Taken before decoding, so that DecodeEscapes works on shared storage and must leave this
    // copy as it was.
    const QUIBString before(text);
    DecodeEscapes(text, numeric);
    FUZZ_CHECK(Of(text) == model);
    FUZZ_CHECK(Of(before) == a);
}

void Numbers(FuzzInput &in) {
    const uint64_t value = in.Word64();
    // Radix runs from 0 to 39 to cover both sides of the valid 2 to 36.
    const uint8_t radix = in.Byte() % 40, minDigits = in.Byte();
    const bool wide = in.Flag();
    const uint64_t shown = wide ? value : static_cast<uint32_t>(value);
    const QUIBString text =
        wide ? NumberToText64(value, radix, minDigits) : NumberToText(static_cast<uint32_t>(value), radix, minDigits);
    // Returning here also keeps bad bases away from strtoull below.
    if (radix < 2 || radix > 36) {
        FUZZ_CHECK(text.IsEmpty());
        return;
    }
    const std::string digits = Of(text);
    FUZZ_CHECK(digits.size() >= std::max<size_t>(1, minDigits));
    FUZZ_CHECK(digits.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos);
    FUZZ_CHECK(std::strtoull(digits.c_str(), nullptr, radix) == shown);
    // A leading zero is allowed only as padding up to the minimum, or as the single digit of zero.
    // For 255 in radix 16, "00FF" is right with minDigits 4 and wrong with 2.
    FUZZ_CHECK(digits.size() == std::max<size_t>(1, minDigits) || digits[0] != '0');
}

// A run of edits on a text and on a std::string, with a copy that must not change.
void Edits(FuzzInput &in, const std::string &a) {
    QUIBString text(a.data(), static_cast<uint32_t>(a.size()));
    std::string model = a;
    for (int step = 0; step < 16 && !in.AtEnd(); ++step) {
        // Made anew for each step, so every edit starts on shared storage and has to separate from
        // it before writing.
        const QUIBString copy(text);
        const std::string copyModel = model;
        const uint32_t at = Position(in, model.size()), count = Position(in, model.size());
        const std::string piece = in.TextString();
        const QUIBString pieceText(piece.data(), static_cast<uint32_t>(piece.size()));
        const size_t length = model.size();
        switch (in.Choice(10)) {
        case 0:
            text.Append(pieceText);
            model += piece;
            break;
        case 1:
            text.Insert(pieceText, at);
            // A position past the end means the end, so the insertion becomes an append.
            model.insert(std::min<size_t>(at, length), piece);
            break;
        case 2: {
            const int32_t change = text.Replace(at, count, pieceText);
            // Unlike Insert, Replace does nothing at or past the end and reports 0. With length 5,
            // at 3, count 10 and a piece of 4, two characters are taken and the change is 2.
            if (at < length) {
                const size_t taken = std::min<size_t>(count, length - at);
                model.replace(at, taken, piece);
                FUZZ_CHECK(change == static_cast<int32_t>(piece.size()) - static_cast<int32_t>(taken));
            } else {
                FUZZ_CHECK(change == 0);
            }
            break;
        }
        case 3:
            text.Remove(at, count);
            if (at < length) model.erase(at, std::min<size_t>(count, length - at));
            break;
        case 4: {
            // Filled beforehand so that a Cut which takes nothing must still empty it.
            QUIBString removed("left over");
            text.Cut(at, count, removed);
            std::string expected;
            if (at < length) {
                expected = model.substr(at, std::min<size_t>(count, length - at));
                model.erase(at, expected.size());
            }
            FUZZ_CHECK(Of(removed) == expected);
            break;
        }
        case 5:
            // The count can be All or any 32-bit number, so larger ones are skipped rather than
            // allocated.
            if (count <= 4096) {
                text.SetLength(count);
                model.resize(count < length ? count : length);
                FUZZ_CHECK(text.Length() == count);
                text.SetLength(static_cast<uint32_t>(model.size())); // the bytes past the old end are unspecified
            }
            break;
        case 6: {
            const char c = piece.empty() ? ' ' : piece[0];
            // Takes off at most count characters: "abaa" with 'a' and count 1 becomes "aba".
            uint32_t trimmed = text.TrimRightChar(c, count);
            uint32_t expected = 0;
            while (expected < count && expected < model.size() && model[model.size() - 1 - expected] == c)
                ++expected;
            model.resize(model.size() - expected);
            FUZZ_CHECK(trimmed == expected);
            break;
        }
        case 7: {
            // Trim reads its set up to the first zero byte, so the model uses the same shortened
            // set.
            const std::string set = piece.substr(0, piece.find('\0'));
            text.Trim(set.c_str());
            if (!set.empty()) {
                const size_t first = model.find_first_not_of(set);
                model = first == std::string::npos ? "" : model.substr(first, model.find_last_not_of(set) - first + 1);
            }
            break;
        }
        case 8:
            text.Reverse();
            std::reverse(model.begin(), model.end());
            break;
        default: {
            const QUIBString sub = text.Substring(at, count);
            // The test of at comes first because std::string::substr throws for a position beyond
            // the end, where Substring must give an empty text.
            FUZZ_CHECK(Of(sub) == (at < length ? model.substr(at, count) : std::string()));
            text.Insert(text, at); // a text inserted into itself
            model.insert(std::min<size_t>(at, length), copyModel);
        }
        }
        FUZZ_CHECK(Of(text) == model);
        FUZZ_CHECK(text.CText()[text.Length()] == 0);
        FUZZ_CHECK(Of(copy) == copyModel);
    }
}

} // namespace

// The first byte picks the operation and the first text follows for all of them, even Numbers,
// which ignores it. Search and Split draw their second text before their options, so changing the
// order of reads changes what the saved inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t what = in.Byte();
    const std::string a = in.TextString();
    switch (what % 5) {
    case 0: Search(in, a, in.TextString()); break;
    case 1: Split(in, a, in.TextString()); break;
    case 2: Escapes(in, a); break;
    case 3: Numbers(in); break;
    default: Edits(in, a); break;
    }
    return 0;
}
