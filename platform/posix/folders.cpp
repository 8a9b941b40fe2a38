// Making and removing entries: CreateDirectoryA, RemoveDirectoryA, DeleteFileA.
#include <errno.h>
#include <sys/stat.h>

#include "platform/posix/beneath.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace {

BOOL FailMissingOr(const Place &place) {
    return Fail(errno == ENOENT ? place.MissingError() : Win32ErrorFromErrno(errno));
}

} // namespace

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    ResolvedPath path;
    if (!ResolvePath(lpPathName, &path)) return FALSE;
    Place place;
    place.Find(path);
    if (place.Mkdir(0777) != 0) {
        // Windows says "path not found" for any missing folder on the way.
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    }
    return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
    ResolvedPath path;
    if (!ResolvePath(lpPathName, &path)) return FALSE;
    Place place;
    place.Find(path);
    struct stat status;
    if (place.Lstat(&status) != 0) return FailMissingOr(place);
    // The confinement root is not the page's to remove.
    if (place.IsRoot()) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISLNK(status.st_mode)) {
        // A link to a folder goes as a link; what it leads to is not touched.
        struct stat target;
        if (place.Stat(&target) != 0 || !S_ISDIR(target.st_mode)) {
            return Fail(ERROR_DIRECTORY);
        }
        if (place.Unlink() != 0) return FailFromErrno();
        return TRUE;
    }
    if (!S_ISDIR(status.st_mode)) return Fail(ERROR_DIRECTORY);
    // The process holds its current folder open, sharing no deletion, on Windows.
    struct stat current;
    if (SystemCalls().fstatat(AT_FDCWD, ".", &current, 0) == 0 && current.st_dev == status.st_dev &&
        current.st_ino == status.st_ino) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    if (place.Rmdir() != 0) {
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno));
    }
    return TRUE;
}

extern "C" BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    ResolvedPath path;
    if (!ResolvePath(lpFileName, &path)) return FALSE;
    Place place;
    place.Find(path);
    struct stat status;
    if (place.Lstat(&status) != 0) return FailMissingOr(place);
    if (place.IsRoot() || S_ISDIR(status.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (path.trailingSeparator) return Fail(ERROR_INVALID_NAME);
    if (S_ISLNK(status.st_mode)) {
        // A link to a file goes as a link; a link to a folder is RemoveDirectoryA's.
        struct stat target;
        if (place.Stat(&target) == 0 && S_ISDIR(target.st_mode)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (place.Unlink() != 0) return FailFromErrno();
        return TRUE;
    }
    // Linux never looks at a file's own bits when deleting it, and root passes
    // every check, so the read-only attribute is enforced here.
    if ((status.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
    ItemLock lock;
    if (S_ISREG(status.st_mode) && !lock.Take(place, kDeleteClaim)) return FALSE;
    std::lock_guard<std::mutex> guard(RegistryMutex());
    if (ConflictsLocked(status.st_dev, status.st_ino, kDeleteClaim)) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    if (place.Unlink() != 0) return FailFromErrno();
    return TRUE;
}
