// Files made without a name (O_TMPFILE) and given one once they are whole.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/beneath.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/letter_case.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace {

// Where the folder (or the name) lies: refused outright when it is the root's
// folder or above it, since nothing is made there.
bool Refuse(const Place &place) {
    if (!place.Reachable()) {
        struct stat ignored;
        place.Lstat(&ignored); // answers the error that reaching the folder met
        FailFromErrno();
        return true;
    }
    if (CurrentConfinementRoot() != nullptr && !place.Confined()) {
        Fail(ERROR_ACCESS_DENIED);
        return true;
    }
    return false;
}

} // namespace

extern "C" HANDLE WINAPI FlorrimCreateUnnamedFileA(LPCSTR lpFolderName) {
    ResolvedPath path;
    if (!ResolvePath(lpFolderName, &path)) return INVALID_HANDLE_VALUE;
    Place place;
    place.Find(path);
    if (Refuse(place)) return INVALID_HANDLE_VALUE;
    // The folder itself is opened with O_TMPFILE: beneath the root, relative to
    // the descriptor of the folder that holds it, following a link only beneath.
    int fd = place.Open(O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A file system (or kernel) without unnamed files: the caller makes a named one.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return FailHandle(ERROR_NOT_SUPPORTED);
        if (errno == ENOENT) return FailHandle(ERROR_PATH_NOT_FOUND);
        return FailHandle(Win32ErrorFromErrno(errno));
    }
    struct stat made;
    if (SystemCalls().fstat(fd, &made) != 0) {
        ErrnoKeeper keep;
        SystemCalls().close(fd);
        return FailHandle(Win32ErrorFromErrno(keep.kept()));
    }
    // Nobody else can reach the file before it has a name; the claim is taken
    // so that, once named, it is held like a file opened for writing and shared with nobody.
    std::unique_lock<std::mutex> guard(RegistryMutex());
    constexpr SharingClaim kWriterSharingNothing{ShareKinds::kWrite, ShareKinds::kNone};
    if (!TakeClaim(fd, kWriterSharingNothing, false)) {
        const DWORD error = GetLastError();
        guard.unlock();
        SystemCalls().close(fd);
        return FailHandle(error);
    }
    auto *handle = static_cast<FileHandle *>(calloc(1, sizeof(FileHandle)));
    if (handle == nullptr) {
        guard.unlock();
        SystemCalls().close(fd);
        return FailHandle(ERROR_NOT_ENOUGH_MEMORY);
    }
    handle->kind = HandleKind::kFile;
    handle->fd = fd;
    handle->device = made.st_dev;
    handle->inode = made.st_ino;
    handle->canRead = false;
    handle->canWrite = true;
    handle->claim = kWriterSharingNothing;
    RegisterLocked(handle);
    guard.unlock();
    SetLastError(ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL WINAPI FlorrimNameUnnamedFileA(HANDLE hFile, LPCSTR lpNewFileName) {
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return FALSE;
    ResolvedPath path;
    if (!ResolvePath(lpNewFileName, &path)) return FALSE;
    if (path.trailingSeparator) return Fail(ERROR_INVALID_NAME);
    Place place;
    place.Find(path);
    if (Refuse(place)) return FALSE;
    if (place.IsRoot()) return Fail(ERROR_ACCESS_DENIED);
    if (place.MatchBeforeMaking() != 0) return FailFromErrno();
    // Through the descriptor itself, which needs CAP_DAC_READ_SEARCH; else
    // through its /proc name, which any process may link.
    OwnChange change(place.folder());
    int result = SystemCalls().linkat(file.fd, "", place.folder(), place.name(), AT_EMPTY_PATH);
    if (result != 0 && errno == ENOENT) {
        char byNumber[32];
        snprintf(byNumber, sizeof byNumber, "/proc/self/fd/%d", file.fd);
        result = SystemCalls().linkat(AT_FDCWD, byNumber, place.folder(), place.name(), AT_SYMLINK_FOLLOW);
    }
    if (result == 0) {
        change.Made(nullptr, place.name());
        return TRUE;
    }
    // EEXIST: the name is taken; ENOENT: the folder is gone.
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return FailFromErrno();
}
