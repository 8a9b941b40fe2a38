// Moving and copying: MoveFileA, MoveFileExA and CopyFileA.
// Kept whole: a move across file systems is a copy, and a copy over a held file is a move of
// a temporary; both share the claims on source and target and the order they are taken in.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>

#include "platform/posix/beneath.h"
#include "platform/posix/call_fallbacks.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/current_folder.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace {

constexpr size_t kCopyChunk = 1u << 30;
constexpr size_t kCopyBufferSize = 128 * 1024;
constexpr int kTemporaryAttempts = 100;

// The fallback without RENAME_NOREPLACE: the target name claimed, then a plain rename.
int ClaimThenRename(const Place &from, const Place &to, bool isFolder) {
    if (isFolder) {
        if (to.Mkdir(0700) != 0) return -1;
    } else {
        if (from.LinkTo(to) == 0) {
            if (from.Unlink() == 0) return 0;
            ErrnoKeeper keep;
            to.Unlink();
            return -1;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return -1;
        int placeholder = to.Open(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (placeholder < 0) return -1;
        SystemCalls().close(placeholder);
    }
    if (from.RenameTo(to, 0) == 0) return 0;
    ErrnoKeeper keep;
    if (isFolder) {
        to.Rmdir();
    } else {
        to.Unlink();
    }
    return -1;
}

// rename() that never replaces an existing target. Where the file system has
// no RENAME_NOREPLACE, the target name is claimed first (a hard link, or an
// empty placeholder that the rename then replaces), so the answer stays atomic
// for every other user of the name. The file system (`device`, the source's)
// found without the flag is remembered once the claim has worked, which tells
// its refusal from the EINVAL of a folder moved into itself. Answers 0, or -1
// with errno set.
int RenameWithoutReplacing(const Place &from, const Place &to, bool isFolder, dev_t device) {
    const bool known = KnownWithoutNoReplace(device);
    if (!known) {
        if (from.RenameTo(to, RENAME_NOREPLACE) == 0) return 0;
        if (!NoSuchRenameFlag(errno)) return -1;
    }
    const int result = ClaimThenRename(from, to, isFolder);
    if (result == 0 && !known) NoteWithoutNoReplace(device);
    return result;
}

// Copies everything from `in` to `out` from their current offsets, with
// copy_file_range where the kernel can, else with read and write.
bool CopyContents(int in, int out) {
    bool useCopyRange = true;
    for (;;) {
        if (useCopyRange) {
            ssize_t moved = RetryOnInterrupt(SystemCalls().copy_file_range, in, nullptr, out, nullptr, kCopyChunk, 0);
            if (moved > 0) continue;
            if (moved == 0) return true;
            // Not offered for this pair of files: go on by hand from where it stopped.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
                errno == EPERM || errno == ETXTBSY) {
                useCopyRange = false;
                continue;
            }
            return false;
        }
        auto *buffer = static_cast<char *>(malloc(kCopyBufferSize));
        if (buffer == nullptr) {
            errno = ENOMEM;
            return false;
        }
        for (;;) {
            ssize_t got = RetryOnInterrupt(SystemCalls().read, in, buffer, kCopyBufferSize);
            if (got <= 0) {
                ErrnoKeeper keep;
                free(buffer);
                return got == 0;
            }
            for (ssize_t done = 0; done < got;) {
                ssize_t put =
                    RetryOnInterrupt(SystemCalls().write, out, buffer + done, static_cast<size_t>(got - done));
                if (put <= 0) {
                    if (put == 0) errno = EIO;
                    ErrnoKeeper keep;
                    free(buffer);
                    return false;
                }
                done += put;
            }
        }
    }
}

// Copies the regular file open as `source` (at offset 0, described by
// `sourceStatus`) to a new file at `target`, created exclusively and never
// through a link. The copy keeps the source's modification time and
// permissions, and so its read-only attribute. On any failure the target is
// removed again and the last error is set (ERROR_FILE_EXISTS for an existing
// target). With `flush` the copy is on stable storage before it is closed.
bool CopyToNewFile(int source, const struct stat &sourceStatus, const Place &target, bool flush) {
    int out = target.Open(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        // Creating fails with ENOENT only when a folder on the way is missing.
        return Fail(errno == EEXIST   ? ERROR_FILE_EXISTS
                    : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                      : Win32ErrorFromErrno(errno));
    }
    DWORD error = ERROR_SUCCESS;
    struct stat copied, original;
    if (!CopyContents(source, out)) {
        error = Win32ErrorFromErrno(errno);
    } else if (SystemCalls().fstat(out, &copied) != 0 || SystemCalls().fstat(source, &original) != 0) {
        error = Win32ErrorFromErrno(errno);
    } else if (copied.st_size != original.st_size) {
        // The source changed size while it was copied: the copy is not a copy.
        error = ERROR_GEN_FAILURE;
    } else {
        // The copy's own access time is given rather than left out (UTIME_OMIT): some FUSE file
        // systems (bindfs) then set the modification time to now instead of the one asked.
        struct timespec times[2];
        times[0] = copied.st_atim;
        times[1] = sourceStatus.st_mtim;
        if (SystemCalls().futimens(out, times) != 0 || SystemCalls().fchmod(out, sourceStatus.st_mode & 0777) != 0) {
            error = Win32ErrorFromErrno(errno);
        }
    }
    if (error == ERROR_SUCCESS && flush && RetryOnInterrupt(SystemCalls().fsync, out) != 0) {
        error = Win32ErrorFromErrno(errno);
    }
    // close() can report a write that never reached the disk.
    if (SystemCalls().close(out) != 0 && error == ERROR_SUCCESS && errno != EINTR) {
        error = Win32ErrorFromErrno(errno);
    }
    if (error != ERROR_SUCCESS) {
        target.Unlink();
        return Fail(error);
    }
    return true;
}

// A name for a temporary file beside `target`: hidden, and unlikely to be in use.
bool TemporaryBeside(const ResolvedPath &target, unsigned attempt, ResolvedPath *temporary) {
    static std::atomic<unsigned> counter{0};
    char folder[PATH_MAX];
    target.Parent(folder);
    unsigned salt =
        counter.fetch_add(1) * 2654435761u + static_cast<unsigned>(reinterpret_cast<uintptr_t>(&folder) >> 4) + attempt;
    int length = snprintf(temporary->text, PATH_MAX, "%s%s.florrim-%08x", folder, folder[1] == '\0' ? "" : "/", salt);
    if (length <= 0 || length >= PATH_MAX) return false;
    temporary->length = static_cast<size_t>(length);
    return true;
}

// Copies `source` to a fresh temporary file beside `target` and puts it in
// target's place in one step, replacing what is there.
bool CopyOver(int source, const struct stat &sourceStatus, const ResolvedPath &target, const Place &targetPlace,
              const struct stat *targetStatus, bool flush) {
    ResolvedPath temporary;
    Place temporaryPlace;
    for (unsigned attempt = 0;; ++attempt) {
        if (!TemporaryBeside(target, attempt, &temporary)) return Fail(ERROR_FILENAME_EXCED_RANGE);
        temporaryPlace.Find(temporary);
        if (CopyToNewFile(source, sourceStatus, temporaryPlace, flush)) break;
        if (GetLastError() != ERROR_FILE_EXISTS || attempt + 1 == kTemporaryAttempts) return FALSE;
        if (SystemCalls().lseek(source, 0, SEEK_SET) != 0) return FailFromErrno();
    }
    std::lock_guard<std::mutex> guard(RegistryMutex());
    if (targetStatus != nullptr && ConflictsLocked(targetStatus->st_dev, targetStatus->st_ino, kReplacedClaim)) {
        temporaryPlace.Unlink();
        return Fail(ERROR_SHARING_VIOLATION);
    }
    if (temporaryPlace.RenameTo(targetPlace, 0) != 0) {
        ErrnoKeeper keep;
        temporaryPlace.Unlink();
        return Fail(Win32ErrorFromErrno(keep.kept()));
    }
    return true;
}

// Copies `source` into the existing regular file at `targetPlace` (found as
// `targetStatus`) in place, as Windows writes a target that other handles hold
// while sharing writing: they keep their file and read the copy. Used only
// when such a handle is there; otherwise CopyOver leaves the old file whole
// until the copy is complete. False with the last error set; a copy that fails
// part way leaves the target as far as it got, as Windows does.
bool CopyInPlace(int source, const struct stat &sourceStatus, const Place &targetPlace,
                 const struct stat &targetStatus) {
    int out = targetPlace.Open(O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (out < 0) return FailFromErrno();
    struct CloseOnExit {
        int fd;
        ~CloseOnExit() {
            if (fd >= 0) SystemCalls().close(fd);
        }
    } closeOut{out};
    struct stat opened;
    if (SystemCalls().fstat(out, &opened) != 0) return FailFromErrno();
    // Another file took the name meanwhile: it is not the one the holder shares.
    if (!S_ISREG(opened.st_mode) || opened.st_dev != targetStatus.st_dev || opened.st_ino != targetStatus.st_ino) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        if (ConflictsLocked(opened.st_dev, opened.st_ino, kCopyTargetClaim)) return Fail(ERROR_SHARING_VIOLATION);
        if (!TakeClaim(out, kCopyTargetClaim, true)) return FALSE;
    }
    if (RetryOnInterrupt(SystemCalls().ftruncate, out, static_cast<off_t>(0)) != 0 || !CopyContents(source, out)) {
        return FailFromErrno();
    }
    struct stat copied, original;
    if (SystemCalls().fstat(out, &copied) != 0 || SystemCalls().fstat(source, &original) != 0) return FailFromErrno();
    if (copied.st_size != original.st_size) return Fail(ERROR_GEN_FAILURE);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = sourceStatus.st_mtim;
    if (SystemCalls().futimens(out, times) != 0 || SystemCalls().fchmod(out, sourceStatus.st_mode & 0777) != 0) {
        return FailFromErrno();
    }
    closeOut.fd = -1;
    if (SystemCalls().close(out) != 0 && errno != EINTR) return FailFromErrno();
    return true;
}

bool IsReadOnlyFile(const struct stat &status) { return S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0; }

// The folders whose entries a move changes: the target's, and the source's
// when it is another. They are opened before anything moves, so that a folder
// that cannot be opened refuses the move rather than leaving it made but not
// synced, and synced once the move is made, so that the new name (and the
// absence of the old one) survives a crash.
class MovedFolders {
public:
    MovedFolders() = default;
    ~MovedFolders() {
        if (target_ >= 0) SystemCalls().close(target_);
        if (source_ >= 0) SystemCalls().close(source_);
    }
    MovedFolders(const MovedFolders &) = delete;
    MovedFolders &operator=(const MovedFolders &) = delete;

    // False with the last error set; a missing folder is ERROR_PATH_NOT_FOUND.
    bool Open(const ResolvedPath &from, const Place &fromPlace, const ResolvedPath &to, const Place &toPlace) {
        char toFolder[PATH_MAX], fromFolder[PATH_MAX];
        to.Parent(toFolder);
        from.Parent(fromFolder);
        if (!OpenFolder(toPlace, &target_)) return false;
        return strcmp(toFolder, fromFolder) == 0 || OpenFolder(fromPlace, &source_);
    }

    // Each answers true when that folder is not open (no write-through was
    // asked, or the source's folder is the target's).
    bool SyncTarget() { return SyncFolder(target_); }
    bool SyncSource() { return SyncFolder(source_); }

private:
    static bool OpenFolder(const Place &place, int *fd) {
        *fd = place.OpenFolder();
        if (*fd >= 0) return true;
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    }

    static bool SyncFolder(int fd) {
        if (fd < 0 || RetryOnInterrupt(SystemCalls().fsync, fd) == 0) return true;
        // A file system that keeps no folder to sync says so; nothing more can be done there.
        if (errno == EINVAL || errno == EROFS || errno == ENOSYS || errno == EOPNOTSUPP) return true;
        return FailFromErrno();
    }

    int target_ = -1;
    int source_ = -1;
};

// A move onto an existing target: allowed only with `replace`, and only onto
// a file (a folder replaces a file too, as on Windows), one neither read-only
// nor open. False with the last error set; targetLock then holds the target
// against other handles.
bool MayReplace(const Place &toPlace, const struct stat &target, bool sameFile, bool replace, ItemLock &targetLock) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(target.st_mode) || IsReadOnlyFile(target)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    return sameFile || !S_ISREG(target.st_mode) || targetLock.Take(toPlace, kReplacedClaim);
}

// rename() of a folder onto a file, which rename() refuses: the two are
// swapped in one step, so the target's name never goes missing, and the file,
// now under the folder's old name, is removed. Where the file system cannot
// swap, the file is removed first. Answers 0, or -1 with errno set (the file
// back in place when it cannot be removed).
int ReplaceFileByFolder(const Place &fromPlace, const Place &toPlace) {
    if (fromPlace.RenameTo(toPlace, RENAME_EXCHANGE) == 0) {
        if (fromPlace.Unlink() == 0) return 0;
        ErrnoKeeper keep;
        fromPlace.RenameTo(toPlace, RENAME_EXCHANGE);
        return -1;
    }
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (toPlace.Unlink() != 0) return -1;
    return fromPlace.RenameTo(toPlace, 0);
}

// The move within one file system, under the registry's lock so that no
// handle opens either entry meanwhile. False with the last error set; true
// with *moved false when the target is on another file system.
bool MoveByName(const Place &fromPlace, const Place &toPlace, const struct stat &source, const struct stat *target,
                bool caseChange, bool sameFile, bool replace, bool *moved) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    if (ConflictsLocked(source.st_dev, source.st_ino, kDeleteClaim) ||
        (target != nullptr && ConflictsLocked(target->st_dev, target->st_ino, kReplacedClaim))) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    const bool folderOverFile = target != nullptr && replace && S_ISDIR(source.st_mode);
    int result = caseChange       ? fromPlace.ChangeCaseTo(toPlace)
                 : sameFile       ? fromPlace.Unlink()
                 : folderOverFile ? ReplaceFileByFolder(fromPlace, toPlace)
                 : replace        ? fromPlace.RenameTo(toPlace, 0)
                                  : RenameWithoutReplacing(fromPlace, toPlace, S_ISDIR(source.st_mode), source.st_dev);
    if (result != 0 && errno != EXDEV) return FailFromErrno();
    *moved = result == 0;
    // A replaced entry found under other letter case takes the name as the
    // move wrote it, as on Windows. The move has happened; a name left in the
    // old case is no reason to report it failed.
    if (*moved && target != nullptr && !caseChange && !sameFile && toPlace.FoundUnderOtherCase()) {
        ErrnoKeeper keep;
        toPlace.ChangeCaseTo(toPlace);
    }
    return true;
}

// The move of a file to another file system: copied (over the target, when
// `target` is given), then the original removed.
BOOL MoveByCopying(int sourceFd, const struct stat &source, const ResolvedPath &to, const Place &fromPlace,
                   const Place &toPlace, const struct stat *target, bool writeThrough, MovedFolders &folders) {
    if (sourceFd < 0) return Fail(ERROR_ACCESS_DENIED);
    bool placed = target != nullptr ? CopyOver(sourceFd, source, to, toPlace, target, writeThrough)
                                    : CopyToNewFile(sourceFd, source, toPlace, writeThrough);
    if (!placed) {
        return Fail(GetLastError() == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : GetLastError());
    }
    // With write-through the copy is on disk, under its name, before the
    // original goes. A move that cannot remove its source did not happen; a
    // new target is taken back (a replaced one cannot be brought back, and
    // stays a copy).
    DWORD error = folders.SyncTarget() ? ERROR_SUCCESS : GetLastError();
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        if (error == ERROR_SUCCESS && fromPlace.Unlink() != 0) {
            error = Win32ErrorFromErrno(errno);
        }
        if (error != ERROR_SUCCESS) {
            if (target == nullptr) toPlace.Unlink();
            return Fail(error);
        }
    }
    return folders.SyncSource();
}

} // namespace

extern "C" BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    if ((dwFlags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) !=
        0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
    bool writeThrough = (dwFlags & MOVEFILE_WRITE_THROUGH) != 0;
    ResolvedPath from, to;
    if (!ResolvePath(lpExistingFileName, &from) || !ResolvePath(lpNewFileName, &to)) return FALSE;
    Place fromPlace, toPlace;
    fromPlace.Find(from);
    toPlace.Find(to);

    struct stat source;
    if (fromPlace.Lstat(&source) != 0) {
        return Fail(errno == ENOENT ? fromPlace.MissingError() : Win32ErrorFromErrno(errno));
    }
    // The confinement root is not the page's to rename or move.
    if (fromPlace.IsRoot()) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISDIR(source.st_mode) && HoldsCurrentFolder(source)) return Fail(ERROR_SHARING_VIOLATION);
    // Moving a read-only file is allowed; moving one open without sharing deletion is not.
    ItemLock sourceLock;
    if (S_ISREG(source.st_mode) && !sourceLock.Take(fromPlace, kDeleteClaim)) return FALSE;

    struct stat target;
    bool targetExists = toPlace.Lstat(&target) == 0;
    ItemLock targetLock;
    // Two names of one file: rename() would keep both, where Windows keeps the new one only.
    bool sameFile = targetExists && target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    // A move onto its own name changes nothing, and succeeds, replacing or not;
    // onto its name in other letter case, it gives the entry that case.
    bool caseChange = sameFile && fromPlace.SameEntry(toPlace);
    if (sameFile && (strcmp(from.text, to.text) == 0 || (caseChange && !toPlace.FoundUnderOtherCase()))) {
        return TRUE;
    }
    if (targetExists && !caseChange && !MayReplace(toPlace, target, sameFile, replace, targetLock)) {
        return FALSE;
    }
    MovedFolders folders;
    if (writeThrough && !folders.Open(from, fromPlace, to, toPlace)) return FALSE;
    const struct stat *existing = targetExists ? &target : nullptr;
    bool moved = false;
    if (!MoveByName(fromPlace, toPlace, source, existing, caseChange, sameFile, replace, &moved)) return FALSE;
    // The folders are synced outside the registry's lock, which every handle
    // function takes. A sync that fails here cannot undo the move; the failure
    // says that it may not survive a crash.
    if (moved) return folders.SyncTarget() && folders.SyncSource();

    // Another file system: a file is copied and the original removed; a folder
    // (or a link, or a special file) is refused, as Windows refuses a folder
    // across volumes.
    if ((dwFlags & MOVEFILE_COPY_ALLOWED) == 0 || !S_ISREG(source.st_mode)) {
        return Fail(ERROR_NOT_SAME_DEVICE);
    }
    return MoveByCopying(sourceLock.fd(), source, to, fromPlace, toPlace, existing, writeThrough, folders);
}

extern "C" BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

extern "C" BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    // Windows takes a missing name for a path that leads nowhere.
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
    ResolvedPath from, to;
    if (!ResolvePath(lpExistingFileName, &from) || !ResolvePath(lpNewFileName, &to)) return FALSE;
    Place fromPlace, toPlace;
    fromPlace.Find(from);
    toPlace.Find(to);
    struct stat before;
    if (fromPlace.Stat(&before) != 0) {
        return Fail(errno == ENOENT ? fromPlace.MissingError() : Win32ErrorFromErrno(errno));
    }
    if (!S_ISREG(before.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    int source = fromPlace.Open(O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (source < 0) return Fail(errno == ENXIO ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
    struct CloseOnExit {
        int fd;
        ~CloseOnExit() { SystemCalls().close(fd); }
    } closeSource{source};

    struct stat status;
    if (SystemCalls().fstat(source, &status) != 0) return FailFromErrno();
    if (!S_ISREG(status.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    {
        // The copy reads sharing everything, as Windows' does: it refuses a
        // source only when a handle on it shares no reading.
        std::lock_guard<std::mutex> guard(RegistryMutex());
        if (ConflictsLocked(status.st_dev, status.st_ino, kCopySourceClaim)) {
            return Fail(ERROR_SHARING_VIOLATION);
        }
        if (!TakeClaim(source, kCopySourceClaim, true)) return FALSE;
    }

    struct stat target;
    bool targetExists = toPlace.Lstat(&target) == 0;
    if (bFailIfExists || !targetExists) {
        return CopyToNewFile(source, status, toPlace, false);
    }
    if (S_ISDIR(target.st_mode) || IsReadOnlyFile(target)) return Fail(ERROR_ACCESS_DENIED);
    if (target.st_dev == status.st_dev && target.st_ino == status.st_ino) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    {
        ItemLock targetLock;
        if (!S_ISREG(target.st_mode) || targetLock.Take(toPlace, kReplacedClaim)) {
            return CopyOver(source, status, to, toPlace, &target, false);
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) return FALSE;
        // The lock goes first: what it took before it was refused would refuse the claim below.
    }
    return CopyInPlace(source, status, toPlace, target);
}
