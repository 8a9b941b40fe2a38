// The names of a listing's chosen entries joined into one delimited line.
#include "tags/listing_names.h"

#include "foundation/object.h"

using florrim::All;
using florrim::filesystem::FolderListing;

namespace florrim::tags {

void JoinNames(const FolderListing &listing, const Chosen &chosen, const QUIBString &delimiter, bool quote,
               QUIBString &line) {
    const uint32_t count = chosen.count;
    const char *name = nullptr;
    uint32_t length = 0;
    uint64_t size = 0;
    for (uint32_t i = 0; i < count; ++i) {
        chosen.NameAt(listing, i, name, length);
        size += static_cast<uint64_t>(length) + (quote ? 2u : 0u);
        if (i > 0) size += delimiter.Length();
    }
    // A line a text cannot hold is treated like memory running out.
    if (size >= All) throw QUIBObject::MemoryAllocationFailure();
    line.Reserve(static_cast<uint32_t>(size));
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) line.Append(delimiter);
        if (quote) line.Append('"');
        if (chosen.recorded && i + kPrefetchDistance < count) {
            __builtin_prefetch(chosen.records.At(i + kPrefetchDistance).name);
        }
        chosen.NameAt(listing, i, name, length);
        line.Append(name, length);
        if (quote) line.Append('"');
    }
}

} // namespace florrim::tags
