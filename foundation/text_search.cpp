// The comparing and searching operations of QUIBString: prefixes and suffixes, Find both ways, ReplaceAll.
#include <algorithm>
#include <cstring>

#include "foundation/string.h"

using florrim::All;
using florrim::HasOption;
using florrim::kBackward;
using florrim::kIgnoreCase;
using florrim::kUpperCaseTable;
using florrim::TextOptions;

namespace {

constexpr uint32_t kMaxDistance = 255; // distances are single bytes

struct IdentityTable {
    unsigned char bytes[256];
    constexpr IdentityTable() : bytes() {
        for (int i = 0; i < 256; ++i)
            bytes[i] = static_cast<unsigned char>(i);
    }
};
constexpr IdentityTable kIdentity;

const unsigned char *FoldTable(TextOptions options) {
    return HasOption(options, kIgnoreCase) ? kUpperCaseTable : kIdentity.bytes;
}

const unsigned char *Bytes(const char *bytes) { return reinterpret_cast<const unsigned char *>(bytes); }

uint8_t Distance(uint32_t d) { return static_cast<uint8_t>(d < kMaxDistance ? d : kMaxDistance); }

// The forward Horspool search: a byte value's distance is m - 1 minus the index
// of its last occurrence in the pattern (0 for the pattern's last byte), m when
// it does not occur. A pattern longer than 255 bytes gets distances capped at
// 255, which only shortens some moves and so still finds the first match.
class ForwardSearch {
public:
    ForwardSearch(const char *pattern, uint32_t length, TextOptions options)
        : pattern_(Bytes(pattern)), length_(length), fold_(FoldTable(options)) {
        const uint8_t absent = Distance(length);
        std::memset(distance_, absent, sizeof distance_);
        for (uint32_t k = length; k >= 1; --k) {
            uint8_t &d = distance_[fold_[pattern_[k - 1]]];
            if (d == absent) d = Distance(length - k);
        }
    }

    // Looks in the window of range bytes from start, cut at the end of the text.
    bool Find(const char *text, uint32_t textLength, uint32_t start, uint32_t range, uint32_t &foundAt) const {
        if (start >= textLength) return false;
        const uint32_t window = std::min(range, textLength - start);
        const uint32_t m = length_;
        if (m == 0 || window == 0 || m > window) return false;
        const unsigned char *t = Bytes(text);
        const uint32_t last = start + window - m;
        uint32_t p = start;
        for (;;) {
            const uint8_t d = distance_[fold_[t[p + m - 1]]];
            if (d > 0) {
                if (d > last - p) return false;
                p += d;
                continue;
            }
            uint32_t j = m - 1; // the last byte matched already
            while (j > 0 && fold_[t[p + j - 1]] == fold_[pattern_[j - 1]])
                --j;
            if (j == 0) {
                foundAt = p;
                return true;
            }
            if (p == last) return false;
            ++p;
        }
    }

private:
    const unsigned char *pattern_;
    uint32_t length_;
    const unsigned char *fold_;
    uint8_t distance_[256];
};

// The backward search mirrors it: a value's distance is the index of its first
// occurrence in the pattern (0 for the pattern's first byte), m when absent.
bool FindBackward(const char *text, uint32_t textLength, const char *pattern, uint32_t m, uint32_t start,
                  uint32_t range, TextOptions options, uint32_t &foundAt) {
    if (textLength == 0) return false;
    const uint32_t end = start < textLength ? start : textLength - 1;
    const uint32_t window = std::min(range, end + 1);
    if (m == 0 || window == 0 || m > window) return false;

    const unsigned char *fold = FoldTable(options);
    const unsigned char *t = Bytes(text);
    const unsigned char *pat = Bytes(pattern);
    uint8_t distance[256];
    const uint8_t absent = Distance(m);
    std::memset(distance, absent, sizeof distance);
    for (uint32_t i = 0; i < m; ++i) {
        uint8_t &d = distance[fold[pat[i]]];
        if (d == absent) d = Distance(i);
    }

    const uint32_t lowest = end - window + 1;
    uint32_t p = end - m + 1;
    for (;;) {
        const uint8_t d = distance[fold[t[p]]];
        if (d > 0) {
            if (d > p - lowest) return false;
            p -= d;
            continue;
        }
        uint32_t j = m - 1;
        while (j > 0 && fold[t[p + j]] == fold[pat[j]])
            --j;
        if (j == 0) {
            foundAt = p;
            return true;
        }
        if (p == lowest) return false;
        --p;
    }
}

bool SameBytes(const char *a, const char *b, uint32_t count, TextOptions options) {
    const unsigned char *fold = FoldTable(options);
    for (uint32_t i = 0; i < count; ++i) {
        if (fold[Bytes(a)[i]] != fold[Bytes(b)[i]]) return false;
    }
    return true;
}

} // namespace

bool QUIBString::StartsWith(const char *text, TextOptions options) const {
    return StartsWith(text, TextLength(text), options);
}

bool QUIBString::StartsWith(const char *bytes, uint32_t count, TextOptions options) const {
    if (count == 0 || count > Length()) return false;
    return SameBytes(CText(), bytes, count, options);
}

bool QUIBString::EndsWith(const char *text, TextOptions options) const {
    return EndsWith(text, TextLength(text), options);
}

bool QUIBString::EndsWith(const char *bytes, uint32_t count, TextOptions options) const {
    if (count == 0 || count > Length()) return false;
    return SameBytes(CText() + (Length() - count), bytes, count, options);
}

bool QUIBString::EndsWith(const QUIBString &other, TextOptions options) const {
    return EndsWith(other.CText(), other.Length(), options);
}

bool QUIBString::Find(const char *pattern, uint32_t patternLength, uint32_t start, uint32_t range, TextOptions options,
                      uint32_t &foundAt) const {
    if (HasOption(options, kBackward)) {
        return FindBackward(CText(), Length(), pattern, patternLength, start, range, options, foundAt);
    }
    if (patternLength == 0) return false;
    return ForwardSearch(pattern, patternLength, options).Find(CText(), Length(), start, range, foundAt);
}

bool QUIBString::Find(char character, uint32_t start, uint32_t range, TextOptions options, uint32_t &foundAt) const {
    return Find(&character, 1, start, range, options, foundAt);
}

bool QUIBString::Find(const char *pattern, uint32_t start, uint32_t range, TextOptions options,
                      uint32_t &foundAt) const {
    return Find(pattern, TextLength(pattern), start, range, options, foundAt);
}

bool QUIBString::Find(const QUIBString &pattern, uint32_t start, uint32_t range, TextOptions options,
                      uint32_t &foundAt) const {
    return Find(pattern.CText(), pattern.Length(), start, range, options, foundAt);
}

bool QUIBString::IsTrue() const {
    static const char *const kTrueWords[] = {"true", "t", "yes", "y", "on", "1"};
    for (const char *word : kTrueWords) {
        if (Compare(word, kIgnoreCase) == QUIBCompareResult::Equal) return true;
    }
    return false;
}

uint32_t QUIBString::ReplaceAll(const char *pattern, const QUIBString &replacement, TextOptions options) {
    const uint32_t m = TextLength(pattern);
    if (m == 0) return 0;
    // Each search goes on after the replacement just made, so it only ever sees
    // bytes of the original text: the matches are those of the original text,
    // left to right without overlap, and the result can be built in one pass
    // instead of one move of the whole tail per match.
    const QUIBString source(*this);
    const QUIBString with(replacement);
    const ForwardSearch search(pattern, m, options & kIgnoreCase);
    const char *text = source.CText();
    const uint32_t length = source.Length();

    uint32_t matches = 0;
    uint32_t at = 0;
    for (uint32_t from = 0; search.Find(text, length, from, All, at); from = at + m)
        ++matches;
    if (matches == 0) return 0;

    const uint64_t newLength = static_cast<uint64_t>(length) - static_cast<uint64_t>(matches) * m +
                               static_cast<uint64_t>(matches) * with.Length();
    if (newLength >= UINT32_MAX) throw QUIBObject::MemoryAllocationFailure();
    QUIBStringData *fresh = NewStorage(static_cast<uint32_t>(newLength));
    char *out = fresh->Data();
    uint32_t from = 0;
    while (search.Find(text, length, from, All, at)) {
        std::memcpy(out, text + from, at - from);
        out += at - from;
        std::memcpy(out, with.CText(), with.Length());
        out += with.Length();
        from = at + m;
    }
    std::memcpy(out, text + from, length - from);
    Release(data_);
    data_ = fresh;
    return matches;
}
