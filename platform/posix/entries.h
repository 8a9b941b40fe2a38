// What the layer reports about one directory entry: attributes, size and times.
#ifndef FLORRIM_PLATFORM_POSIX_ENTRIES_H
#define FLORRIM_PLATFORM_POSIX_ENTRIES_H

#include <stdint.h>
#include <sys/stat.h>

#include "platform/win32api.h"

namespace florrim::posix {

// The attributes of an entry found by lstat(), named `name`. For a link,
// `linkLeadsToFolder` says whether it resolves to a folder.
DWORD AttributesFor(mode_t mode, const char *name, bool linkLeadsToFolder);

// A time as a FILETIME: 100-nanosecond intervals since 1 January 1601, UTC.
FILETIME FileTimeFrom(int64_t seconds, long nanoseconds);

// What one look at an entry (statx, not following a final link) tells of it;
// a search keeps one per entry it looks up ahead, so only the facts it uses.
struct EntryStatus {
    uint32_t mask; // the STATX_ bits the file system filled in
    uint32_t mode;
    uint64_t size;
    struct statx_timestamp lastWrite, lastAccess, birth;
};

// Looks at the entry `name` of the folder open as `folderFd` (AT_FDCWD and a
// full path serve too). False with errno set when it cannot be looked at.
// Touches nothing but `status` and errno, so that other threads may look up
// entries of the same folder for a search.
bool LookUpEntry(int folderFd, const char *name, EntryStatus *status);

// Fills `data` from what LookUpEntry found of `name`, reporting it as
// `reportedName`; for a link it asks whether the link leads to a folder.
// False with errno set when the name does not fit. Beneath a confinement
// root, `beneath` is the entry's path under it, so that whether a link leads
// to a folder is asked beneath the root too; null otherwise.
bool DescribeEntry(int folderFd, const char *name, const char *reportedName, const EntryStatus &status,
                   WIN32_FIND_DATAA *data, const char *beneath = nullptr);

// Fills `data` for the entry `name` of the folder open as `folderFd`: the two
// steps above. False with errno set when the entry cannot be looked at.
bool FillFindData(int folderFd, const char *name, const char *reportedName, WIN32_FIND_DATAA *data,
                  const char *beneath = nullptr);

// Whether `a` lists before `b`: the order NTFS lists a folder in.
bool ListsBefore(const char *a, const char *b);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_ENTRIES_H
