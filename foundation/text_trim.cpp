// The trimming operations of QUIBString, and Reverse.
#include <algorithm>

#include "foundation/string.h"

namespace {

// Strips bytes from a text's ends and reverses a text in place. Each trim first counts matching
// bytes without changing anything, then makes one edit and returns the count.
const unsigned char *Bytes(const char *bytes) { return reinterpret_cast<const unsigned char *>(bytes); }

// The bytes of a zero-terminated set, for trimming. Returns false for an empty set.
bool MakeSet(const char *set, bool (&member)[256]) {
    std::fill(member, member + 256, false);
    if (set == nullptr || *set == 0) return false;
    // Read as unsigned, since a plain char from 128 up may be negative and index before the table.
    for (const unsigned char *s = Bytes(set); *s != 0; ++s)
        member[*s] = true;
    return true;
}

} // namespace

uint32_t QUIBString::TrimLeft(const char *set) {
    bool member[256];
    if (!MakeSet(set, member)) return 0;
    const auto *t = Bytes(CText());
    uint32_t count = 0;
    while (count < Length() && member[t[count]])
        ++count;
    RemoveLeft(count);
    return count;
}

uint32_t QUIBString::TrimRight(const char *set) {
    bool member[256];
    if (!MakeSet(set, member)) return 0;
    const auto *t = Bytes(CText());
    const uint32_t length = Length();
    uint32_t count = 0;
    // The bound keeps the index from wrapping below 0 when every byte matches.
    while (count < length && member[t[length - 1 - count]])
        ++count;
    if (count != 0) SetLength(length - count);
    return count;
}

uint32_t QUIBString::Trim(const char *set) {
    const uint32_t left = TrimLeft(set);
    // Counts what TrimLeft left, so no byte counts twice: "xxax" with set "x" gives 2 + 1.
    return left + TrimRight(set);
}

uint32_t QUIBString::TrimRightChar(char character, uint32_t maxCount) {
    const uint32_t length = Length();
    const uint32_t limit = std::min(maxCount, length);
    uint32_t count = 0;
    while (count < limit && CharAt(length - 1 - count) == character)
        ++count;
    if (count != 0) SetLength(length - count);
    return count;
}

void QUIBString::Reverse() {
    if (Length() < 2) return;
    // Without this, texts sharing the storage would be reversed too.
    MakeUnique();
    std::reverse(data_->Data(), data_->Data() + data_->length);
}
