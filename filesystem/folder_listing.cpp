// ListFolderEntries: one enumeration per folder, its facts kept, hidden entries and their trees left out.
#include "filesystem/folder_listing.h"

#include <utility>

#include "platform/win32api.h"

using florrim::All;
using florrim::filesystem::DateKind;
using florrim::filesystem::DateParts;
using florrim::filesystem::FolderEntry;
using florrim::filesystem::kListingMaxDepth;
using florrim::filesystem::ListFacts;
using florrim::filesystem::ListingOutcome;
using florrim::filesystem::LocalDateOf;

namespace {

uint64_t TicksOf(const FILETIME &time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

struct Facts {
    uint32_t attributes;
    uint64_t size;
    uint64_t creationTime;
    uint64_t lastWriteTime;
};

// Grows by doubling, so that gathering n entries copies O(n) of them.
template <typename E> E &AppendSlot(QUIBArray<E> &array, uint32_t &used) {
    if (used == array.Count()) array.SetCount(used < 8 ? 16 : (used > All / 2 ? All : used * 2));
    return array.At(used++);
}

struct Gathered {
    QUIBArray<Facts> facts;
    uint32_t used = 0;
};

// Keeps the facts of every entry List keeps; the two lists stay in step.
bool KeepVisible(const WIN32_FIND_DATAA &entry, void *context) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) return false;
    Gathered &gathered = *static_cast<Gathered *>(context);
    Facts &facts = AppendSlot(gathered.facts, gathered.used);
    facts.attributes = entry.dwFileAttributes;
    facts.size = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? 0
                     : (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    facts.creationTime = TicksOf(entry.ftCreationTime);
    facts.lastWriteTime = TicksOf(entry.ftLastWriteTime);
    return true;
}

struct Walk {
    bool recurse;
    uint32_t maxEntries;
    ListFacts facts;
    QUIBArray<FolderEntry> &entries;
    uint32_t used;
};

ListingOutcome ListLevel(Walk &walk, const QUIBString &container, const QUIBString &prefix, uint32_t depth) {
    QUIBArray<QUIBFileSystemItem> items;
    Gathered gathered;
    QUIBFolderSpecification folder;
    folder.SetPath(container); // ends with a backslash: no kind query is needed to list it
    folder.List(items, KeepVisible, &gathered, walk.facts);
    const uint32_t count = items.Count() < gathered.used ? items.Count() : gathered.used;

    for (uint32_t i = 0; i < count; ++i) {
        if (walk.recurse && walk.used >= walk.maxEntries) return ListingOutcome::TooMany;
        const Facts &facts = gathered.facts.At(i);
        FolderEntry &entry = AppendSlot(walk.entries, walk.used);
        entry.item = items.At(i);
        // The item's path is the container followed by the name.
        const QUIBString &path = entry.item.Path();
        const uint32_t nameLength = path.Length() - container.Length();
        QUIBString relative;
        relative.Reserve(prefix.Length() + nameLength);
        relative.Append(prefix);
        relative.Append(path.CText() + container.Length(), nameLength);
        entry.relativeName = std::move(relative);
        entry.nameStart = prefix.Length();
        entry.attributes = facts.attributes;
        entry.size = facts.size;
        entry.creationTime = facts.creationTime;
        entry.lastWriteTime = facts.lastWriteTime;

        if (!walk.recurse || !entry.IsFolder() || entry.IsLink()) continue;
        if (depth + 1 > kListingMaxDepth) return ListingOutcome::TooDeep;
        // Copied out first: the slot may move when the walk below grows the list.
        QUIBString subfolder = entry.item.Path();
        subfolder.Append('\\');
        QUIBString subprefix = entry.relativeName;
        subprefix.Append('/');
        const ListingOutcome outcome = ListLevel(walk, subfolder, subprefix, depth + 1);
        if (outcome != ListingOutcome::Complete) return outcome;
    }
    return ListingOutcome::Complete;
}

} // namespace

uint64_t FolderEntry::TimeOf(DateKind kind) const {
    if (IsFolder() || kind == DateKind::Creation) return creationTime;
    if (kind == DateKind::LastWrite) return lastWriteTime;
    return 0;
}

DateParts FolderEntry::Date(DateKind kind) const { return LocalDateOf(TimeOf(kind)); }

ListingOutcome florrim::filesystem::ListFolderEntries(const QUIBString &folder, bool recurse,
                                                      QUIBArray<FolderEntry> &entries, uint32_t maxEntries,
                                                      ListFacts facts) {
    // The slack of the doubling is cut off at the end, also when an allocation fails halfway.
    struct Finish {
        Walk walk;
        ~Finish() { walk.entries.SetCount(walk.used); }
    } finish{{recurse, maxEntries, facts, entries, entries.Count()}};
    return ListLevel(finish.walk, folder, QUIBString(), 0);
}
