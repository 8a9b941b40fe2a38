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

// Fills `data` for the entry `name` of the folder open as `folderFd` (AT_FDCWD
// and a full path serve too), reporting it as `reportedName`. Does not follow a
// final link. False with errno set when the entry cannot be looked at. Beneath
// a confinement root, `beneath` is the entry's path under it, so that whether
// a link leads to a folder is asked beneath the root too; null otherwise.
bool FillFindData(int folderFd, const char *name, const char *reportedName, WIN32_FIND_DATAA *data,
                  const char *beneath = nullptr);

// Whether `a` lists before `b`: the order NTFS lists a folder in.
bool ListsBefore(const char *a, const char *b);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_ENTRIES_H
