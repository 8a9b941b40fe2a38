// The orders quibListFolder sorts a listing's chosen entries in: by a fact, then by name, the same on every platform.
#ifndef FLORRIM_TAGS_LISTING_ORDER_H
#define FLORRIM_TAGS_LISTING_ORDER_H

#include <cstdint>

#include "filesystem/folder_listing.h"
#include "foundation/array.h"

namespace florrim::tags {

// Platform keeps the listing's own order; the others are the sort parameter's words, in order.
enum class SortKey : uint32_t { Platform, Name, Size, Modified, Created, Kind };

// What the sort looks at of one entry, side by side: comparing two records
// touches neither the entries nor their texts' headers, and most comparisons
// of names look no further than their first bytes. In the listing's order
// afterwards, the records give each name without going through its entry.
struct SortRecord {
    uint64_t key;        // the size, time or kind rank sorted by first; 0 when sorting by name
    uint64_t namePrefix; // the name's first bytes as the names are ordered (0 unless sorted)
    const char *name;    // the relative name's bytes
    uint32_t length;
    uint32_t index; // of the entry in the listing
};

// How many entries ahead the loops over a sorted listing ask for the entry
// they will need: sorted by a fact, the entries are met in no order memory
// can guess.
constexpr uint32_t kPrefetchDistance = 8;

// The records of the first count entries of listed, with what sorting by key compares.
void RecordListed(const filesystem::FolderListing &listing, const QUIBArray<uint32_t> &listed, uint32_t count,
                  SortKey key, QUIBArray<SortRecord> &records);

// Puts the first count records in the order asked for: the key first, then the names ignoring case, then by their
// bytes, as QUIBString::Compare orders them with and without kIgnoreCase.
void SortListed(QUIBArray<SortRecord> &records, uint32_t count, bool descending);

} // namespace florrim::tags

#endif
