// Tests of the text search, replace-all, trimming, true words, numbers as digits and escape decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/string.h"

using florrim::All;
using florrim::DecodeEscapes;
using florrim::HasOption;
using florrim::kBackward;
using florrim::kIgnoreCase;
using florrim::NumberToText;
using florrim::NumberToText64;
using florrim::TextOptions;

namespace {

// Takes the length from the text and does not stop at a zero byte, which the decoding test needs
// for its expected character 0.
std::string Bytes(const QUIBString &text) { return std::string(text.CText(), text.Length()); }

// Passes the byte count along, so the text is made without looking for a terminator. The tests
// here stay far below the range of the 32-bit length.
QUIBString Text(const std::string &bytes) { return QUIBString(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// Put into the result variable before a search, to tell an untouched variable from a written one.
// The longest text in these tests has about a thousand bytes, so no real position can equal it.
const uint32_t kNotFound = 0xDEADBEEF;

// Turns the two answers of Find, the returned flag and the written position, into one number for
// the tables. The check inside fails both when a position is written although nothing was found
// and when a match is reported without writing one.
uint32_t FindIn(const char *text, const char *pattern, uint32_t start, uint32_t range, TextOptions options) {
    uint32_t at = kNotFound;
    const bool found = QUIBString(text).Find(pattern, start, range, options, at);
    EXPECT_EQ(found, at != kNotFound) << "foundAt must be untouched when nothing is found";
    return at;
}

// Forward, the window begins at start and spans range bytes; backward, start is its last byte and
// it extends towards the front. The whole pattern must fit inside the window, and the answer is
// the position of its first byte either way. So he is not found backward from 0, where the window
// is just h, while lo searched backward from the end is found at 3. An empty pattern or a range of
// 0 finds nothing.
TEST(TextSearch, FindForwardAndBackwardOnHello) {
    const struct {
        const char *pattern;
        uint32_t start;
        uint32_t range;
        TextOptions options;
        uint32_t expect;
    } cases[] = {
        {"lo", 0, All, TextOptions::None, 3},
        {"lo", 4, All, TextOptions::None, kNotFound},
        {"lo", 0, 4, TextOptions::None, kNotFound}, // the window is hell
        {"lo", 0, 5, TextOptions::None, 3},
        {"l", 0, All, TextOptions::None, 2},
        {"hello", 0, All, TextOptions::None, 0},
        {"hello!", 0, All, TextOptions::None, kNotFound},
        {"lo", 5, All, TextOptions::None, kNotFound},
        {"LO", 0, All, TextOptions::None, kNotFound},
        {"LO", 0, All, kIgnoreCase, 3},
        {"", 0, All, TextOptions::None, kNotFound},
        {"lo", All, All, kBackward, 3},
        {"l", All, All, kBackward, 3},
        {"l", 2, All, kBackward, 2},
        {"l", 1, All, kBackward, kNotFound},
        {"l", 2, 1, kBackward, 2},
        {"lo", All, 1, kBackward, kNotFound}, // the window is o
        {"he", 0, All, kBackward, kNotFound},
        {"h", 0, All, kBackward, 0},
        {"h", 9, All, kBackward, 0}, // beyond the end: from the last byte
        {"LL", All, All, kBackward | kIgnoreCase, 2},
        {"LL", All, All, kBackward, kNotFound},
        {"", All, All, kBackward, kNotFound},
        {"lo", 0, 0, TextOptions::None, kNotFound},
        {"lo", All, 0, kBackward, kNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Find(" << c.pattern << ", " << c.start << ", " << c.range << ", "
                                        << static_cast<uint32_t>(c.options) << ")");
        EXPECT_EQ(FindIn("hello", c.pattern, c.start, c.range, c.options), c.expect);
    }
    uint32_t at = kNotFound;
    // An empty text has no last byte for a backward search to start from, so this case is checked
    // in both directions.
    EXPECT_FALSE(QUIBString().Find("a", 0, All, TextOptions::None, at));
    EXPECT_FALSE(QUIBString().Find("a", All, All, kBackward, at));
    // The overloads for one character and for a text have to follow the same rules as the pointer
    // form used by the table.
    EXPECT_TRUE(QUIBString("hello").Find('o', 0, All, TextOptions::None, at));
    EXPECT_EQ(at, 4u);
    EXPECT_TRUE(QUIBString("hello").Find(QUIBString("EL"), 0, All, kIgnoreCase, at));
    EXPECT_EQ(at, 1u);
}

// The plain scan that the skip table must agree with: the lowest match inside
// the forward window, the highest inside the backward one.
uint32_t ReferenceFind(const std::string &text, const std::string &pattern, uint32_t start, uint32_t range,
                       TextOptions options) {
    // Subtracting 32 turns an ASCII small letter into its capital, b at 98 into B at 66. Other
    // bytes, including those above 0x7F, come back unchanged, as the search is expected to treat
    // them.
    auto fold = [&](char c) { return HasOption(options, kIgnoreCase) && c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    auto matchesAt = [&](uint64_t p) {
        for (size_t j = 0; j < pattern.size(); ++j) {
            if (fold(text[p + j]) != fold(pattern[j])) return false;
        }
        return true;
    };
    // Held in 64 bits so that start plus a very large range cannot wrap round and produce a tiny
    // window.
    const uint64_t length = text.size();
    const uint64_t m = pattern.size();
    // Besides settling the empty cases, this keeps length - 1 further down from wrapping when the
    // text is empty.
    if (m == 0 || length == 0) return kNotFound;
    if (!HasOption(options, kBackward)) {
        if (start >= length) return kNotFound;
        // For hello with start 0 and range 4 the end is 4. The pattern lo at position 3 would need
        // 3 + 2 = 5, so the loop stops before it and nothing is found.
        const uint64_t end = std::min<uint64_t>(length, uint64_t(start) + range); // one past the window
        for (uint64_t p = start; p + m <= end; ++p) {
            if (matchesAt(p)) return uint32_t(p);
        }
        return kNotFound;
    }
    // Unlike a forward search, which gives up on a start past the end, a backward one moves it to
    // the last byte: for hello, 9 becomes 4.
    const uint64_t last = start < length ? start : length - 1;
    // The window cannot reach past the front, so it is cut to the last + 1 bytes that exist. This
    // keeps the lower bound of the loop at 0 or more. With start 2 and range 1 the window is 1
    // byte and the bound is 2.
    const uint64_t window = std::min<uint64_t>(range, last + 1);
    // Signed on purpose: a pattern of 2 bytes searched from byte 0 begins at 0 - 2 + 1 = -1, and
    // the loop ends at once. As an unsigned value that would be a huge position and a read outside
    // the text.
    for (int64_t p = int64_t(last) - int64_t(m) + 1; p >= int64_t(last + 1 - window); --p) {
        if (p >= 0 && matchesAt(uint64_t(p))) return uint32_t(p);
    }
    return kNotFound;
}

TEST(TextSearch, FindAgreesWithAPlainScanEverywhere) {
    // A small alphabet makes repeats and near misses common; both cases of a
    // letter and a byte above 0x7F check the folding.
    const char alphabet[] = {'a', 'b', 'A', 'B', '\xE1'};
    // A fixed seed gives the same texts on each run, so a reported failure can be repeated. The
    // arithmetic is unsigned, where overflow is defined to wrap.
    uint32_t seed = 12345;
    auto next = [&](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after very few
        // steps, which would make the chosen letters follow a pattern.
        return (seed >> 16) % bound;
    };
    auto randomText = [&](uint32_t maxLength) {
        // The + 1 makes the length run from 0 up to maxLength, so empty texts and empty patterns
        // come up too.
        std::string s(next(maxLength + 1), ' ');
        for (char &c : s)
            c = alphabet[next(sizeof alphabet)];
        return s;
    };
    uint32_t compared = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomText(14);
        const std::string pattern = randomText(4);
        const QUIBString subject = Text(text);
        std::vector<uint32_t> positions;
        // Runs to one beyond the length, so that starts and ranges exactly at the end and just
        // past it are covered, with All added after them. A text of 14 bytes gives 17 positions,
        // which makes 17 * 17 * 4 = 1156 searches in that round.
        for (uint32_t p = 0; p <= text.size() + 1; ++p)
            positions.push_back(p);
        positions.push_back(All);
        for (TextOptions options : {TextOptions::None, kIgnoreCase, kBackward, kBackward | kIgnoreCase}) {
            for (uint32_t start : positions) {
                for (uint32_t range : positions) {
                    // Set afresh for each search; otherwise a search that finds nothing would show
                    // the position of the one before.
                    uint32_t at = kNotFound;
                    subject.Find(pattern.data(), uint32_t(pattern.size()), start, range, options, at);
                    const uint32_t expect = ReferenceFind(text, pattern, start, range, options);
                    ++compared;
                    // Compared by hand so that the long message is put together just for a
                    // mismatch, and the return stops at the first one instead of flooding the
                    // output with related failures.
                    if (at != expect) {
                        ADD_FAILURE() << "text \"" << text << "\", pattern \"" << pattern << "\", start " << start
                                      << ", range " << range << ", options " << static_cast<uint32_t>(options)
                                      << ": found " << at << ", a plain scan finds " << expect;
                        return;
                    }
                }
            }
        }
    }
    // Guards against a change to the loops that leaves nothing to compare and lets the test pass
    // without testing.
    EXPECT_GT(compared, 0u);
}

// A pattern of 300 bytes is longer than a one-byte distance can express. The distinct bytes at its
// two ends and the run of a between them make a wrong jump easy to provoke: moving too far would
// pass over a match.
TEST(TextSearch, PatternsLongerThanTheDistancesCanCountAreStillFound) {
    std::string pattern(300, 'a');
    pattern[0] = 'b';
    pattern[299] = 'c';
    // The first match follows 400 bytes of a and covers 400 to 699. Two more bytes put the second
    // at 702, and the final x keeps it from ending exactly at the end of the text. The forward
    // search must report the first, the backward one the second.
    const std::string text = std::string(400, 'a') + pattern + "aa" + pattern + "x";
    uint32_t at = kNotFound;
    EXPECT_TRUE(Text(text).Find(pattern.data(), 300, 0, All, TextOptions::None, at));
    EXPECT_EQ(at, 400u);
    EXPECT_TRUE(Text(text).Find(pattern.data(), 300, All, All, kBackward, at));
    EXPECT_EQ(at, 702u);
}

// Matches are taken from left to right without overlap, so aa occurs twice in aaaa. Each search
// goes on behind the match in the old text: replacing a by aa in aaa gives 6 bytes and a count of
// 3, where reading the new bytes again would never end. Replacing a pattern by itself still
// counts.
TEST(TextSearch, ReplaceAllNeverSearchesItsReplacement) {
    const struct {
        const char *text;
        const char *pattern;
        const char *replacement;
        TextOptions options;
        const char *expect;
        uint32_t count;
    } cases[] = {
        {"a|_VALUE_|b|_value_|", "|_value_|", "X", kIgnoreCase, "aXbX", 2},
        {"a|_VALUE_|b|_value_|", "|_value_|", "X", TextOptions::None, "a|_VALUE_|bX", 1},
        {"|_value_||_value_|", "|_value_|", "|_value_|", TextOptions::None, "|_value_||_value_|", 2},
        {"x|_value_|y", "|_value_|", "<|_value_|>", TextOptions::None, "x<|_value_|>y", 1},
        {"aaaa", "aa", "b", TextOptions::None, "bb", 2},
        {"aaa", "a", "aa", TextOptions::None, "aaaaaa", 3},
        {"abc", "b", "", TextOptions::None, "ac", 1},
        {"abc", "x", "y", TextOptions::None, "abc", 0},
        {"abc", "", "y", TextOptions::None, "abc", 0},
        {"", "a", "y", TextOptions::None, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << ": " << c.pattern << " by " << c.replacement);
        QUIBString text(c.text);
        // Shares the storage of text, so the replacement has to make its own copy before writing.
        // It also serves below as the proof that a call without matches copied nothing.
        const QUIBString before(text);
        EXPECT_EQ(text.ReplaceAll(c.pattern, QUIBString(c.replacement), c.options), c.count);
        EXPECT_EQ(Bytes(text), c.expect);
        EXPECT_EQ(Bytes(before), c.text);
        EXPECT_EQ(text.CharAt(text.Length()), '\0');
        if (c.count == 0) {
            EXPECT_TRUE(text.SharesStorageWith(before));
        }
    }
    QUIBString itself("ab");
    // The replacement is the very text being changed. Its old value ab has to be used throughout,
    // giving a followed by ab.
    EXPECT_EQ(itself.ReplaceAll("b", itself), 1u);
    EXPECT_EQ(Bytes(itself), "aab");
}

TEST(TextSearch, StartsWithAndEndsWith) {
    const QUIBString hello("hello");
    EXPECT_TRUE(hello.StartsWith("he"));
    EXPECT_TRUE(hello.StartsWith("hello"));
    EXPECT_FALSE(hello.StartsWith("hello!"));
    EXPECT_FALSE(hello.StartsWith("HE"));
    EXPECT_TRUE(hello.StartsWith("HE", kIgnoreCase));
    EXPECT_FALSE(hello.StartsWith("el"));
    EXPECT_TRUE(hello.EndsWith("lo"));
    EXPECT_TRUE(hello.EndsWith("LO", kIgnoreCase));
    EXPECT_TRUE(hello.EndsWith(QUIBString("llo")));
    // The argument is one byte longer than the text, so the answer must be false before any byte
    // in front of the text is read.
    EXPECT_FALSE(hello.EndsWith("ohello"));
    // The zero byte takes part in the comparison because the count is given.
    EXPECT_TRUE(QUIBString("a\0b", 3).EndsWith("\0b", 2, TextOptions::None));
    // An empty argument is false, also on an empty text.
    for (const QUIBString &text : {hello, QUIBString()}) {
        SCOPED_TRACE(Bytes(text));
        EXPECT_FALSE(text.StartsWith(""));
        EXPECT_FALSE(text.EndsWith(""));
        EXPECT_FALSE(text.EndsWith(QUIBString()));
        // A count of 0 makes the argument empty even though the pointer leads to a byte.
        EXPECT_FALSE(text.StartsWith("x", 0, TextOptions::None));
    }
}

// The set is a list of single bytes in no particular order, so a leading CR LF and a trailing LF
// CR are both removed, 4 bytes in all, while the pair between b and c stays. TrimRightChar takes
// one byte and a limit: with 1 just one of three backslashes goes, with All each of them. The
// return value is the number of bytes removed.
TEST(TextSearch, TrimsRemoveOnlyBytesOfTheSet) {
    const struct {
        const char *name;
        const char *text;
        uint32_t (*trim)(QUIBString &);
        const char *expect;
        uint32_t removed;
    } cases[] = {
        {"TrimLeft backslash", "\\\\a\\", [](QUIBString &t) { return t.TrimLeft("\\"); }, "a\\", 2},
        {"TrimRight backslash", "\\a\\\\", [](QUIBString &t) { return t.TrimRight("\\"); }, "\\a", 2},
        {"TrimRight of only backslashes", "\\\\\\", [](QUIBString &t) { return t.TrimRight("\\"); }, "", 3},
        {"TrimLeft of only backslashes", "\\\\\\", [](QUIBString &t) { return t.TrimLeft("\\"); }, "", 3},
        {"Trim CR LF", "\r\nab\r\nc\n\r", [](QUIBString &t) { return t.Trim("\r\n"); }, "ab\r\nc", 4},
        {"Trim with an empty set", " a ", [](QUIBString &t) { return t.Trim(""); }, " a ", 0},
        {"TrimRight, nothing to remove", "abc", [](QUIBString &t) { return t.TrimRight("xyz"); }, "abc", 0},
        {"TrimRightChar 1", "a\\\\\\", [](QUIBString &t) { return t.TrimRightChar('\\', 1); }, "a\\\\", 1},
        {"TrimRightChar All", "a\\\\\\", [](QUIBString &t) { return t.TrimRightChar('\\', All); }, "a", 3},
        {"TrimRightChar of only them", "\\\\", [](QUIBString &t) { return t.TrimRightChar('\\', All); }, "", 2},
        {"TrimRightChar 0", "a\\", [](QUIBString &t) { return t.TrimRightChar('\\', 0); }, "a\\", 0},
        {"TrimRightChar on empty", "", [](QUIBString &t) { return t.TrimRightChar('\\', All); }, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QUIBString text(c.text);
        // A second holder of the storage, so a trim that shortened it in place would be seen in
        // the last check.
        const QUIBString before(text);
        EXPECT_EQ(c.trim(text), c.removed);
        EXPECT_EQ(Bytes(text), c.expect);
        EXPECT_EQ(Bytes(before), c.text);
    }
}

TEST(TextSearch, ReverseLeavesShortTextsAlone) {
    QUIBString text("abc");
    text.Reverse();
    EXPECT_EQ(Bytes(text), "cba");
    const QUIBString one("x");
    QUIBString copy(one);
    copy.Reverse();
    // With fewer than two bytes there is nothing to swap, so Reverse must not make a private copy.
    EXPECT_TRUE(copy.SharesStorageWith(one));
    QUIBString empty;
    empty.Reverse();
    EXPECT_TRUE(empty.IsEmpty());
}

// The whole text has to be one of the words. A longer word such as truth does not count, and
// neither does a word with a blank before or after it, since nothing is trimmed. A number other
// than 1 is false.
TEST(TextSearch, IsTrueKnowsExactlySixWordsInAnyCase) {
    const struct {
        const char *text;
        bool expect;
    } cases[] = {{"TRUE", true},   {"true", true}, {"t", true},     {"Yes", true},    {"y", true},
                 {"ON", true},     {"1", true},    {"no", false},   {"false", false}, {"2", false},
                 {"truth", false}, {"", false},    {" yes", false}, {"yes ", false},  {"0", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QUIBString(c.text).IsTrue(), c.expect);
    }
}

// Radixes from 2 to 36 can be written with digits and capital letters, 35 being Z; the rows with
// 0, 1 and 37 give an empty text. The value 0 still has one digit when minDigits is 0. The minimum
// pads with zeros on the left and never cuts: 42 with 5 digits becomes 00042, while 5 in radix 2
// keeps all of 101.
TEST(TextSearch, NumberToText) {
    const struct {
        uint64_t value;
        uint8_t radix;
        uint8_t minDigits;
        const char *expect;
    } cases[] = {
        {0, 10, 1, "0"},    {7, 10, 2, "07"},     {2002, 10, 1, "2002"},
        {255, 16, 1, "FF"}, {35, 36, 1, "Z"},     {5, 2, 0, "101"},
        {0, 10, 0, "0"},    {42, 10, 5, "00042"}, {0xFFFFFFFF, 10, 1, "4294967295"},
        {0, 0, 1, ""},      {5, 37, 1, ""},       {5, 1, 1, ""}, // a radix of 1 could never finish
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in radix " << int(c.radix) << ", " << int(c.minDigits)
                                        << " digits");
        // Each value in the table fits 32 bits, so the cast loses nothing and both functions have
        // to give the same digits.
        EXPECT_EQ(Bytes(NumberToText(uint32_t(c.value), c.radix, c.minDigits)), c.expect);
        EXPECT_EQ(Bytes(NumberToText64(c.value, c.radix, c.minDigits)), c.expect);
    }
    // Above 4294967295, the largest 32-bit value, so a cut to 32 bits on the way would show.
    EXPECT_EQ(Bytes(NumberToText64(5000000000ull)), "5000000000");
    EXPECT_EQ(Bytes(NumberToText64(UINT64_MAX)), "18446744073709551615");
    // The longest number without padding: 64 binary digits, which any internal digit buffer must
    // hold.
    EXPECT_EQ(Bytes(NumberToText64(UINT64_MAX, 2)), std::string(64, '1'));
    // The largest minimum that 8 bits can carry: 254 zeros and the digit itself.
    EXPECT_EQ(Bytes(NumberToText(1, 10, 255)), std::string(254, '0') + "1");
}

// Without the numeric flag, digits after a backslash stay as they are. With it, exactly three
// decimal digits form one byte: 065 is 65, the letter A. Too few digits, or a letter among them,
// leave the sequence untouched. So does 365, though 299 is accepted and wraps to 43. Unknown
// letters and a lone backslash at the end are kept too.
TEST(TextSearch, DecodeEscapes) {
    const struct {
        std::string text;
        bool numeric;
        std::string expect;
    } cases[] = {
        {"a\\tb", false, "a\tb"},
        {"\\n\\r\\t\\v\\\\", false, "\n\r\t\v\\"},
        {"a\\", false, "a\\"},
        {"a\\q", false, "a\\q"},
        {"\\065", false, "\\065"},
        {"\\\\n", false, "\\n"}, // the decoded backslash is not read again
        {"\\\\\\n", false, "\\\n"},
        {"", false, ""},
        {"plain", false, "plain"},
        {"\\065", true, "A"},
        {"x\\299y", true, "x+y"}, // 299 modulo 256 is 43
        {"\\000", true, std::string(1, '\0')},
        {"\\365", true, "\\365"},
        {"\\06", true, "\\06"},
        {"\\0a5", true, "\\0a5"},
        {"\\\\065", true, "\\065"},
        {"\\q\\065\\n", true, "\\qA\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << (c.numeric ? ", numeric" : ""));
        QUIBString text = Text(c.text);
        // Holds the undecoded text on the same storage, to show that decoding does not write into
        // bytes someone else still reads.
        const QUIBString before(text);
        DecodeEscapes(text, c.numeric);
        EXPECT_EQ(Bytes(text), c.expect);
        EXPECT_EQ(Bytes(before), c.text);
        EXPECT_EQ(text.CharAt(text.Length()), '\0');
        // Equal bytes mean that nothing was decoded, and then DecodeEscapes must not have made a
        // private copy either.
        if (c.expect == c.text) {
            EXPECT_TRUE(text.SharesStorageWith(before));
        }
    }
}

} // namespace
