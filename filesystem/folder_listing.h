// ListFolderEntries: a folder's visible entries with the facts its enumeration gives, optionally the whole tree.
//
// What a caller needs to know:
//  - Each entry carries what the enumeration itself said (attributes, size,
//    times), so choosing and sorting the entries asks the file system nothing
//    more. Hidden entries are left out, and when recursing so is everything
//    beneath a hidden folder.
//  - The names are kept side by side in large blocks of the listing, not one
//    text each, and the entries in blocks of many: a listing of many names
//    costs a few blocks, none is ever copied to grow, and the memory it
//    touches is a small multiple of the names' bytes.
//  - With recursion, entries of subfolders follow the folder they are in
//    (the folder first, then its tree), and the relative name joins the pieces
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
    uint32_t nameBlock = 0;    // the block of the listing's names that holds the relative name
    uint32_t nameOffset = 0;   // where it begins in that block
    uint32_t nameLength = 0;   // the relative name's bytes: the name, or with recursion the path below the folder
    uint32_t nameStart = 0;    // where the entry's own name begins in the relative name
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

// The entries of one listing and the blocks that hold them and their names.
class FolderListing {
public:
    FolderListing() = default;
    ~FolderListing();
    FolderListing(const FolderListing &) = delete;
    FolderListing &operator=(const FolderListing &) = delete;

    uint32_t Count() const { return used_; }
    const FolderEntry &At(uint32_t index) const {
        return entryBlocks_.At(index / kEntriesPerBlock)[index % kEntriesPerBlock];
    }
    // The relative name's bytes (not NUL-terminated).
    const char *NameOf(const FolderEntry &entry) const { return nameBlocks_.At(entry.nameBlock) + entry.nameOffset; }
    QUIBString RelativeName(uint32_t index) const;
    // The entry's full path: the listed folder's path followed by the relative name, with '\' between pieces.
    QUIBString PathOf(uint32_t index) const;

private:
    friend class ListingBuilder;
    static constexpr uint32_t kEntriesPerBlock = 4096;
    static constexpr uint32_t kNameBlockSize = 65536;

    QUIBString folder_; // the listed folder, ending with a backslash
    QUIBArray<FolderEntry *> entryBlocks_;
    uint32_t used_ = 0;
    QUIBArray<char *> nameBlocks_;
    uint32_t nameBlockUsed_ = 0; // bytes used of the last name block
    uint32_t nameBlockSize_ = 0; // and its size (a name longer than kNameBlockSize has a block of its own)
};

enum class ListingOutcome { Complete, TooDeep, TooMany };

// Fills listing with the visible entries of folder (a path ending with a
// backslash), in the platform's order, and with recurse those of every visible
// subfolder that is not a link, up to maxEntries of them (the tests lower it).
// With ListFacts::NamesAndKinds an entry's names, kind (IsFolder, IsLink)
// and the leaving out of hidden ones are as with All; its other attributes,
// size and times may be 0, which spares a lookup per entry.
ListingOutcome ListFolderEntries(const QUIBString &folder, bool recurse, FolderListing &listing,
                                 uint32_t maxEntries = kListingMaxEntries, ListFacts facts = ListFacts::All);

} // namespace florrim::filesystem

#endif
