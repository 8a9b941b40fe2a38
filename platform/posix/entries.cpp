// Directory entries described as Win32 describes them.
#include "platform/posix/entries.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "platform/posix/beneath.h"
#include "platform/posix/call_fallbacks.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

} // namespace

DWORD AttributesFor(mode_t mode, const char *name, bool linkLeadsToFolder) {
    DWORD attributes;
    if (S_ISLNK(mode)) {
        attributes = FILE_ATTRIBUTE_REPARSE_POINT;
        if (linkLeadsToFolder) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(mode)) {
        attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(mode)) {
        attributes = FILE_ATTRIBUTE_ARCHIVE;
    } else {
        // A FIFO, device or socket: something the system owns, not a document.
        attributes = FILE_ATTRIBUTE_SYSTEM;
    }
    // A link's own mode bits mean nothing.
    if (!S_ISLNK(mode) && (mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (IsHiddenName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

FILETIME FileTimeFrom(int64_t seconds, long nanoseconds) {
    FILETIME result{0, 0};
    seconds += kSecondsFrom1601To1970;
    if (seconds < 0) return result; // before 1601: the earliest time there is
    uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(nanoseconds) / 100u;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

bool FillFindData(int folderFd, const char *name, const char *reportedName, WIN32_FIND_DATAA *data,
                  const char *beneath) {
    struct statx status;
    if (StatxOrStat(folderFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        return false;
    }
    mode_t mode = status.stx_mode;
    bool leadsToFolder = false;
    if (S_ISLNK(mode)) {
        struct stat target;
        int found =
            beneath != nullptr ? StatBeneath(beneath, &target) : SystemCalls().fstatat(folderFd, name, &target, 0);
        leadsToFolder = found == 0 && S_ISDIR(target.st_mode);
    }
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesFor(mode, reportedName, leadsToFolder);
    if (S_ISLNK(mode)) data->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    if (S_ISREG(mode)) {
        data->nFileSizeHigh = static_cast<DWORD>(status.stx_size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(status.stx_size & 0xFFFFFFFFu);
    }
    auto fileTime = [](const struct statx_timestamp &t) {
        return FileTimeFrom(t.tv_sec, static_cast<long>(t.tv_nsec));
    };
    data->ftLastWriteTime = fileTime(status.stx_mtime);
    data->ftLastAccessTime = fileTime(status.stx_atime);
    // Where the file system keeps no birth time, the modification time stands in.
    data->ftCreationTime = (status.stx_mask & STATX_BTIME) != 0 ? fileTime(status.stx_btime) : data->ftLastWriteTime;
    size_t length = strlen(reportedName);
    if (length >= sizeof data->cFileName) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(data->cFileName, reportedName, length + 1);
    return true;
}

} // namespace florrim::posix
