// The orders of a listing: the record of each chosen entry, the comparison of two, and the sort.
#include "tags/listing_order.h"

#include <algorithm>
#include <cstring>

#include "foundation/string.h"

using florrim::kUpperCaseTable;
using florrim::filesystem::FolderEntry;
using florrim::filesystem::FolderListing;

namespace florrim::tags {

namespace {

// A folder's modification date is its creation date, as the file-info tag shows it.
uint64_t ModifiedTicks(const FolderEntry &entry) { return entry.IsFolder() ? entry.creationTime : entry.lastWriteTime; }

uint64_t SortKeyOf(const FolderEntry &entry, SortKey key) {
    switch (key) {
    case SortKey::Size: return entry.size;
    case SortKey::Modified: return ModifiedTicks(entry);
    case SortKey::Created: return entry.creationTime;
    case SortKey::Kind: return entry.IsFolder() ? 0 : 1;
    case SortKey::Platform:
    case SortKey::Name: break;
    }
    return 0;
}

int SignedOrder(unsigned char a, unsigned char b) {
    // Bytes order as signed 8-bit values, as texts compare: 0x80 to 0xFF come before 0x00 to 0x7F.
    return static_cast<signed char>(a) < static_cast<signed char>(b) ? -1 : 1;
}

// The names ignoring case, then by their bytes, as QUIBString::Compare orders
// them with and without kIgnoreCase, in one pass: names of one listing share
// long beginnings (the folders above them), which are passed a word at a time.
int CompareNames(const SortRecord &a, const SortRecord &b) {
    const uint32_t common = a.length < b.length ? a.length : b.length;
    const auto *x = reinterpret_cast<const unsigned char *>(a.name);
    const auto *y = reinterpret_cast<const unsigned char *>(b.name);
    uint32_t i = 0;
    for (; i + sizeof(uint64_t) <= common; i += sizeof(uint64_t)) {
        uint64_t wordX, wordY;
        std::memcpy(&wordX, x + i, sizeof wordX);
        std::memcpy(&wordY, y + i, sizeof wordY);
        if (wordX != wordY) break;
    }
    while (i < common && x[i] == y[i])
        ++i;
    // Bytes equal so far are equal ignoring case too; the first that differ decide the byte order.
    const int bytes = i < common ? SignedOrder(x[i], y[i]) : 0;
    for (uint32_t j = i; j < common; ++j) {
        const unsigned char foldedX = kUpperCaseTable[x[j]], foldedY = kUpperCaseTable[y[j]];
        if (foldedX != foldedY) return SignedOrder(foldedX, foldedY);
    }
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    return bytes;
}

// The first eight bytes of a name ignoring case, high byte first, each with
// its top bit flipped so that unsigned order is CompareNames' signed order,
// and 0 past the end: when two prefixes differ, the smaller name's is smaller.
uint64_t NamePrefix(const char *name, uint32_t length) {
    uint64_t prefix = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const unsigned char byte = i < length ? kUpperCaseTable[static_cast<unsigned char>(name[i])] ^ 0x80u : 0;
        prefix = (prefix << 8) | byte;
    }
    return prefix;
}

// The key first, then the names, so that every order is total and the same on every platform.
bool SortsBefore(const SortRecord &a, const SortRecord &b, bool descending) {
    int answer = a.key < b.key ? -1 : (b.key < a.key ? 1 : 0);
    if (answer == 0 && a.namePrefix != b.namePrefix) answer = a.namePrefix < b.namePrefix ? -1 : 1;
    if (answer == 0) answer = CompareNames(a, b);
    return descending ? answer > 0 : answer < 0;
}

} // namespace

// The records of the first count entries of listed, with what sorting by key compares.
void RecordListed(const FolderListing &listing, const QUIBArray<uint32_t> &listed, uint32_t count, SortKey key,
                  QUIBArray<SortRecord> &records) {
    records.SetCount(count);
    const bool sorted = key != SortKey::Platform;
    for (uint32_t i = 0; i < count; ++i) {
        const FolderEntry &entry = listing.At(listed.At(i));
        const char *name = listing.NameOf(entry);
        const uint32_t length = entry.nameLength;
        records.At(i) = {SortKeyOf(entry, key), sorted ? NamePrefix(name, length) : 0, name, length, listed.At(i)};
    }
}

// Puts the records in the order asked for.
void SortListed(QUIBArray<SortRecord> &records, uint32_t count, bool descending) {
    SortRecord *first = &records.At(0);
    // Folders are listed by name, so entries sorted by name often come in
    // order already (a tree too, unless a name sorts between a folder and its
    // own entries): a pass finds that out, and stops at the first pair out of order.
    const auto ascending = [](const SortRecord &a, const SortRecord &b) { return SortsBefore(a, b, false); };
    if (std::is_sorted(first, first + count, ascending)) {
        // Names are unique in a listing, so the reverse of the order is the descending order.
        if (descending) std::reverse(first, first + count);
    } else {
        std::sort(first, first + count,
                  [descending](const SortRecord &a, const SortRecord &b) { return SortsBefore(a, b, descending); });
    }
}

} // namespace florrim::tags
