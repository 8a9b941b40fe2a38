// The entries quibListFolder chose, in the order asked for, and their names joined into the tag's one line.
#ifndef FLORRIM_TAGS_LISTING_NAMES_H
#define FLORRIM_TAGS_LISTING_NAMES_H

#include <cstdint>

#include "filesystem/folder_listing.h"
#include "foundation/array.h"
#include "foundation/string.h"
#include "tags/listing_order.h"

namespace florrim::tags {

// The entries that filter and pattern choose, in the order asked for: their
// indexes in the listing's order, and records when they are sorted or their
// details are set (a plain listing needs none: the names come from the listing).
struct Chosen {
    uint32_t count = 0;
    QUIBArray<uint32_t> listed;
    bool recorded = false;
    QUIBArray<SortRecord> records;

    void NameAt(const filesystem::FolderListing &listing, uint32_t i, const char *&name, uint32_t &length) const {
        if (recorded) {
            name = records.At(i).name;
            length = records.At(i).length;
        } else {
            const filesystem::FolderEntry &entry = listing.At(listed.At(i));
            name = listing.NameOf(entry);
            length = entry.nameLength;
        }
    }
};

// The names of the chosen entries joined into one line, measured first so that it is built in one block
// however many names there are; with quote each name is in double quotes.
void JoinNames(const filesystem::FolderListing &listing, const Chosen &chosen, const QUIBString &delimiter, bool quote,
               QUIBString &line);

} // namespace florrim::tags

#endif
