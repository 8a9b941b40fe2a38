// ListFolderEntries: one enumeration per folder, its facts kept, hidden entries and their trees left out.
#include "filesystem/folder_listing.h"

#include <cstring>

#include "filesystem/path_text.h"
#include "platform/win32api.h"

using florrim::All;
using florrim::filesystem::DateKind;
using florrim::filesystem::DateParts;
using florrim::filesystem::FolderEntry;
using florrim::filesystem::FolderListing;
using florrim::filesystem::kListingMaxDepth;
using florrim::filesystem::ListFacts;
using florrim::filesystem::ListingOutcome;
using florrim::filesystem::LocalDateOf;

namespace florrim::filesystem {

// Fills a listing, adding a block of entries or names when the last is full.
class ListingBuilder {
public:
    ListingBuilder(FolderListing &listing, const QUIBString &folder, bool recurse, uint32_t maxEntries, ListFacts facts)
        : listing_(listing), recurse_(recurse), maxEntries_(maxEntries), facts_(facts) {
        listing_.folder_ = folder;
    }
    ListingBuilder(const ListingBuilder &) = delete;
    ListingBuilder &operator=(const ListingBuilder &) = delete;

    // prefix: the relative name of the folder listed with a '/' after it (null for the listed folder itself).
    ListingOutcome ListLevel(const QUIBString &container, const FolderEntry *prefix, uint32_t depth);

private:
    FolderEntry &AddEntry();
    // Gives entry the relative name made of prefix's relative name (when there is one) and name.
    void AddName(FolderEntry &entry, const FolderEntry *prefix, const char *name, uint32_t nameLength);

    FolderListing &listing_;
    bool recurse_;
    uint32_t maxEntries_;
    ListFacts facts_;
};

} // namespace florrim::filesystem

namespace {

uint64_t TicksOf(const FILETIME &time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool IsDotEntry(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

} // namespace

FolderEntry &florrim::filesystem::ListingBuilder::AddEntry() {
    const uint32_t index = listing_.used_;
    if (index == All) throw QUIBObject::MemoryAllocationFailure();
    const uint32_t block = index / FolderListing::kEntriesPerBlock;
    QUIBArray<FolderEntry *> &blocks = listing_.entryBlocks_;
    if (block == blocks.Count()) {
        // The block is made before the list of blocks grows, so neither is lost when the other fails.
        FolderEntry *made = new FolderEntry[FolderListing::kEntriesPerBlock];
        try {
            blocks.SetCount(block + 1);
        } catch (...) {
            delete[] made;
            throw;
        }
        blocks.At(block) = made;
    }
    ++listing_.used_;
    return blocks.At(block)[index % FolderListing::kEntriesPerBlock];
}

void florrim::filesystem::ListingBuilder::AddName(FolderEntry &entry, const FolderEntry *prefix, const char *name,
                                                  uint32_t nameLength) {
    const uint32_t prefixLength = prefix == nullptr ? 0 : prefix->nameLength;
    // A name a text could not hold is treated like memory running out.
    if (nameLength >= All - prefixLength) throw QUIBObject::MemoryAllocationFailure();
    const uint32_t length = prefixLength + nameLength;
    QUIBArray<char *> &blocks = listing_.nameBlocks_;
    if (blocks.Count() == 0 || length > listing_.nameBlockSize_ - listing_.nameBlockUsed_) {
        const uint32_t size = length > FolderListing::kNameBlockSize ? length : FolderListing::kNameBlockSize;
        char *made = new char[size];
        try {
            blocks.SetCount(blocks.Count() + 1);
        } catch (...) {
            delete[] made;
            throw;
        }
        blocks.At(blocks.Count() - 1) = made;
        listing_.nameBlockUsed_ = 0;
        listing_.nameBlockSize_ = size;
    }
    char *at = blocks.At(blocks.Count() - 1) + listing_.nameBlockUsed_;
    if (prefix != nullptr) std::memcpy(at, listing_.NameOf(*prefix), prefixLength);
    std::memcpy(at + prefixLength, name, nameLength);
    entry.nameBlock = blocks.Count() - 1;
    entry.nameOffset = listing_.nameBlockUsed_;
    entry.nameLength = length;
    entry.nameStart = prefixLength;
    listing_.nameBlockUsed_ += length;
}

ListingOutcome florrim::filesystem::ListingBuilder::ListLevel(const QUIBString &container, const FolderEntry *prefix,
                                                              uint32_t depth) {
    // Without a separator at its end the path is no existing folder, and the
    // pattern would match its neighbours in the folder above.
    if (!florrim::path::EndsWithSeparator(container) || !florrim::path::IsPlatformPath(container)) {
        return ListingOutcome::Complete;
    }
    const QUIBString pattern = container + "*";
    WIN32_FIND_DATAA found;
    HANDLE search = facts_ == ListFacts::NamesAndKinds ? FlorrimFindFirstNamesA(pattern.CText(), &found)
                                                       : FindFirstFileA(pattern.CText(), &found);
    if (search == INVALID_HANDLE_VALUE) return ListingOutcome::Complete;
    struct Closer {
        HANDLE search;
        ~Closer() { FindClose(search); }
    } closer{search};

    do {
        if (IsDotEntry(found.cFileName)) continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) continue;
        if (recurse_ && listing_.used_ >= maxEntries_) return ListingOutcome::TooMany;
        const uint32_t nameLength = static_cast<uint32_t>(std::strlen(found.cFileName));
        FolderEntry &entry = AddEntry();
        AddName(entry, prefix, found.cFileName, nameLength);
        entry.attributes = found.dwFileAttributes;
        entry.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                         ? 0
                         : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.creationTime = TicksOf(found.ftCreationTime);
        entry.lastWriteTime = TicksOf(found.ftLastWriteTime);

        if (!recurse_ || !entry.IsFolder() || entry.IsLink()) continue;
        if (depth + 1 > kListingMaxDepth) return ListingOutcome::TooDeep;
        // The subfolder's relative name with a '/' after it is the prefix of its entries.
        FolderEntry subprefix;
        AddName(subprefix, &entry, "/", 1);
        // Its path: the container followed by the name (a tree's '/' are the path's '\').
        QUIBString subfolder;
        subfolder.Reserve(container.Length() + nameLength + 1);
        subfolder.Append(container);
        subfolder.Append(found.cFileName, nameLength);
        subfolder.Append('\\');
        const ListingOutcome outcome = ListLevel(subfolder, &subprefix, depth + 1);
        if (outcome != ListingOutcome::Complete) return outcome;
    } while (FindNextFileA(search, &found));
    return ListingOutcome::Complete;
}

FolderListing::~FolderListing() {
    for (uint32_t i = 0; i < entryBlocks_.Count(); ++i)
        delete[] entryBlocks_.At(i);
    for (uint32_t i = 0; i < nameBlocks_.Count(); ++i)
        delete[] nameBlocks_.At(i);
}

QUIBString FolderListing::RelativeName(uint32_t index) const {
    const FolderEntry &entry = At(index);
    return QUIBString(NameOf(entry), entry.nameLength);
}

QUIBString FolderListing::PathOf(uint32_t index) const {
    const FolderEntry &entry = At(index);
    QUIBString path;
    path.Reserve(folder_.Length() + entry.nameLength);
    path.Append(folder_);
    const char *name = NameOf(entry);
    for (uint32_t i = 0; i < entry.nameLength; ++i)
        path.Append(name[i] == '/' ? '\\' : name[i]);
    return path;
}

uint64_t FolderEntry::TimeOf(DateKind kind) const {
    if (IsFolder() || kind == DateKind::Creation) return creationTime;
    if (kind == DateKind::LastWrite) return lastWriteTime;
    return 0;
}

DateParts FolderEntry::Date(DateKind kind) const { return LocalDateOf(TimeOf(kind)); }

ListingOutcome florrim::filesystem::ListFolderEntries(const QUIBString &folder, bool recurse, FolderListing &listing,
                                                      uint32_t maxEntries, ListFacts facts) {
    ListingBuilder builder(listing, folder, recurse, maxEntries, facts);
    return builder.ListLevel(folder, nullptr, 0);
}
