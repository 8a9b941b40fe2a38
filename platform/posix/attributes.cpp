// Attributes and free space: GetFileAttributesA, SetFileAttributesA, GetDiskFreeSpaceA.
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/posix/beneath.h"
#include "platform/posix/entries.h"
#include "platform/posix/errors.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

extern "C" DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
    ResolvedPath path;
    if (!ResolvePath(lpFileName, &path)) return INVALID_FILE_ATTRIBUTES;
    Place place;
    place.Find(path);
    struct stat status;
    if (place.Lstat(&status) != 0) {
        Fail(errno == ENOENT ? place.MissingError() : Win32ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    bool leadsToFolder = false;
    if (S_ISLNK(status.st_mode)) {
        struct stat target;
        leadsToFolder = place.Stat(&target) == 0 && S_ISDIR(target.st_mode);
    }
    // A trailing separator asks for a folder.
    if (path.trailingSeparator && !S_ISDIR(status.st_mode) && !leadsToFolder) {
        Fail(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesFor(status.st_mode, path.Name(), leadsToFolder);
}

extern "C" BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
    ResolvedPath path;
    if (!ResolvePath(lpFileName, &path)) return FALSE;
    Place place;
    place.Find(path);
    struct stat status;
    if (place.Stat(&status) != 0) {
        return Fail(errno == ENOENT ? place.MissingError() : Win32ErrorFromErrno(errno));
    }
    // Only the read-only attribute has a counterpart here: hidden follows the
    // name, and the others are not kept.
    mode_t mode = status.st_mode & 07777;
    mode_t wanted = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0
                        ? static_cast<mode_t>(mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                        : static_cast<mode_t>(mode | S_IWUSR);
    if (wanted != mode && place.Chmod(wanted) != 0) return FailFromErrno();
    return TRUE;
}

extern "C" BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                                         LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
    ResolvedPath path;
    if (!ResolvePath(lpRootPathName != nullptr ? lpRootPathName : ".", &path)) return FALSE;
    Place place;
    place.Find(path);
    struct statvfs volume;
    if (place.Statvfs(&volume) != 0) {
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    }
    uint64_t clusterSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    uint64_t bytesPerSector = (clusterSize >= 512 && clusterSize % 512 == 0) ? 512 : clusterSize;
    uint64_t sectorsPerCluster = clusterSize / bytesPerSector;
    uint64_t total = volume.f_blocks;
    uint64_t available = volume.f_bavail; // what an unprivileged caller may still use
    // Counts are 32 bits wide; a larger volume is described with larger clusters.
    while (total > 0xFFFFFFFFu && sectorsPerCluster <= 0x7FFFFFFFu) {
        sectorsPerCluster *= 2;
        total /= 2;
        available /= 2;
    }
    if (total > 0xFFFFFFFFu) total = 0xFFFFFFFFu;
    if (available > total) available = total;
    if (lpSectorsPerCluster != nullptr) *lpSectorsPerCluster = static_cast<DWORD>(sectorsPerCluster);
    if (lpBytesPerSector != nullptr) *lpBytesPerSector = static_cast<DWORD>(bytesPerSector);
    if (lpNumberOfFreeClusters != nullptr) *lpNumberOfFreeClusters = static_cast<DWORD>(available);
    if (lpTotalNumberOfClusters != nullptr) *lpTotalNumberOfClusters = static_cast<DWORD>(total);
    return TRUE;
}
