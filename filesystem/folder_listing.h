// ListFolderEntries: a folder's visible entries with the facts its enumeration gives, optionally the whole tree.
//
// What a caller needs to know:
//  - Each entry carries what the enumeration itself said (attributes, size,
//    times), so choosing and sorting the entries asks the file system nothing
//    more. Hidden entries are left out, and when recursing so is everything
//    beneath a hidden folder.
//  - With recursion, entries of subfolders follow the folder they are in
//    (the folder first, then its tree), and relativeName joins the pieces
//    below the listed folder with '/'. A link is listed and never entered.
//    The walk stops with TooDeep or TooMany at the limits below; the entries
//    gathered so far are then left in the list and should not be shown.
//  - Never throws on account of the file system (a folder that cannot be
//    enumerated adds nothing); may raise QUIBObject::MemoryAllocationFailure.
#ifndef FLORRIM_FILESYSTEM_FOLDER_LISTING_H
#define FLORRIM_FILESYSTEM_FOLDER_LISTING_H

#include <cstdint>

#include "filesystem/folder_specification.h"
#include "filesystem/item.h"
#include "foundation/array.h"
#include "foundation/string.h"

namespace florrim::filesystem {

// Folder levels a recursive listing enters below the listed folder. Deeper
// trees are almost always link loops made of real folders or mistakes, and the
// walk's stack grows with the depth.
constexpr uint32_t kListingMaxDepth = 32;
// Entries a recursive listing gathers at most. Each costs a page variable per
// fact with details, so a tree past this size is no page's business.
constexpr uint32_t kListingMaxEntries = 1000000;

struct FolderEntry {
    QUIBFileSystemItem item;   // the entry's full path, as List gives it
    QUIBString relativeName;   // the name, or with recursion the path below the listed folder
    uint32_t nameStart = 0;    // where the entry's own name begins in relativeName
    uint32_t attributes = 0;   // the Win32 FILE_ATTRIBUTE_ bits
    uint64_t size = 0;         // bytes, all 64 bits; 0 for a folder
    uint64_t creationTime = 0; // file times: 100-nanosecond units since 1601-01-01 UTC
    uint64_t lastWriteTime = 0;

    bool IsFolder() const { return (attributes & 0x10u) != 0; } // FILE_ATTRIBUTE_DIRECTORY
    bool IsLink() const { return (attributes & 0x400u) != 0; }  // FILE_ATTRIBUTE_REPARSE_POINT

    // The time of the given kind as QUIBFileSystemItem::Date gives it, from
    // the times the enumeration gave: local time with the zone's rules at that
    // moment, a folder's creation time for every kind, kUnreadableDate for a
    // zero time (and for the last-access kind, which is not kept).
    DateParts Date(DateKind kind) const;
    // The file time Date converts: 0 where it gives kUnreadableDate for want of one.
    uint64_t TimeOf(DateKind kind) const;
};

enum class ListingOutcome { Complete, TooDeep, TooMany };

// Appends the visible entries of folder (a path ending with a backslash) to
// entries, in the platform's order, and with recurse those of every visible
// subfolder that is not a link, up to maxEntries of them (the tests lower it).
// With ListFacts::NamesAndKinds an entry's names, kind (IsFolder, IsLink)
// and the leaving out of hidden ones are as with All; its other attributes,
// size and times may be 0, which spares a lookup per entry.
ListingOutcome ListFolderEntries(const QUIBString &folder, bool recurse, QUIBArray<FolderEntry> &entries,
                                 uint32_t maxEntries = kListingMaxEntries, ListFacts facts = ListFacts::All);

} // namespace florrim::filesystem

#endif
