// Opening, reading, writing, flushing, sizing and closing files: CreateFileA and the handle functions.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/beneath.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace {

// How often CreateFileA starts again when the file changes under it (it was
// replaced, removed or created between two of its steps).
constexpr int kOpenAttempts = 8;

// The most one read() or write() moves on Linux.
constexpr size_t kMaxTransfer = 0x7FFFF000;

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

HANDLE FailHandle(DWORD error) {
    Fail(error);
    return INVALID_HANDLE_VALUE;
}

HANDLE FailHandleFromErrno() {
    FailFromErrno();
    return INVALID_HANDLE_VALUE;
}

struct OpenRequest {
    bool canRead;
    bool canWrite; // before MAXIMUM_ALLOWED is settled against the file
    bool maximumAllowed;
    bool truncates; // the disposition empties an existing file
    bool mayCreate;
    bool mustCreate;
    DWORD shareMode;
    DWORD disposition;
    DWORD attributes;
};

} // namespace

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    ResolvedPath path;
    if (!ResolvePath(lpFileName, &path)) return INVALID_HANDLE_VALUE;
    Place place;
    place.Find(path);

    OpenRequest request{};
    request.maximumAllowed = (dwDesiredAccess & MAXIMUM_ALLOWED) != 0;
    request.canRead = request.maximumAllowed || (dwDesiredAccess & GENERIC_READ) != 0;
    request.canWrite = request.maximumAllowed || (dwDesiredAccess & GENERIC_WRITE) != 0;
    request.shareMode = dwShareMode;
    request.disposition = dwCreationDisposition;
    request.attributes = dwFlagsAndAttributes;
    switch (dwCreationDisposition) {
    case CREATE_NEW: request.mayCreate = request.mustCreate = true; break;
    case CREATE_ALWAYS: request.mayCreate = request.truncates = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: request.mayCreate = true; break;
    case TRUNCATE_EXISTING:
        if ((dwDesiredAccess & GENERIC_WRITE) == 0) return FailHandle(ERROR_INVALID_PARAMETER);
        request.truncates = true;
        break;
    default: return FailHandle(ERROR_INVALID_PARAMETER);
    }

    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Look before opening, so that a folder, FIFO or device is refused
        // without being opened: opening a FIFO can block and opening a device
        // can act on it.
        struct stat before;
        bool exists = place.Stat(&before) == 0;
        if (!exists && errno != ENOENT) return FailHandleFromErrno();
        if (exists) {
            if (!S_ISREG(before.st_mode)) return FailHandle(ERROR_ACCESS_DENIED);
            if (request.mustCreate) return FailHandle(ERROR_FILE_EXISTS);
        } else if (!request.mayCreate) {
            return FailHandle(place.MissingError());
        }
        if (path.trailingSeparator) return FailHandle(ERROR_INVALID_NAME);

        bool created = !exists;
        bool readOnly = exists && IsReadOnlyMode(before.st_mode);
        bool canWrite = request.canWrite;
        if (exists && readOnly) {
            // Root may write any file, so the read-only attribute is checked here.
            if (request.maximumAllowed) {
                canWrite = false;
            } else if (canWrite || request.truncates) {
                return FailHandle(ERROR_ACCESS_DENIED);
            }
        }
        // Overwriting a hidden file needs the caller to say it stays hidden.
        if (exists && request.disposition == CREATE_ALWAYS && IsHiddenName(path.Name()) &&
            (request.attributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
            return FailHandle(ERROR_ACCESS_DENIED);
        }

        bool needsWrite = canWrite || (exists && request.truncates);
        int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (request.canRead && needsWrite) {
            flags |= O_RDWR;
        } else if (needsWrite) {
            flags |= O_WRONLY;
        } else {
            flags |= O_RDONLY;
        }
        if (created) flags |= O_CREAT | O_EXCL;
        mode_t mode = (request.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;

        int fd = place.Open(flags, mode);
        if (fd < 0) {
            if ((created && errno == EEXIST) || (!created && errno == ENOENT)) continue;
            if (errno == ENXIO || errno == ENODEV || errno == EISDIR) {
                return FailHandle(ERROR_ACCESS_DENIED);
            }
            // Creating fails with ENOENT only when a folder on the way is missing.
            if (created && errno == ENOENT) return FailHandle(ERROR_PATH_NOT_FOUND);
            return FailHandleFromErrno();
        }

        auto abandon = [&](bool removeCreated) {
            SystemCalls().close(fd);
            if (created && removeCreated) place.Unlink();
        };

        struct stat opened;
        if (SystemCalls().fstat(fd, &opened) != 0) {
            int saved = errno;
            abandon(true);
            errno = saved;
            return FailHandleFromErrno();
        }
        if (!S_ISREG(opened.st_mode)) {
            abandon(false);
            return FailHandle(ERROR_ACCESS_DENIED);
        }
        if (!created && IsReadOnlyMode(opened.st_mode) && !request.maximumAllowed && (canWrite || request.truncates)) {
            abandon(false);
            return FailHandle(ERROR_ACCESS_DENIED);
        }

        LockClass lock = LockClassFor(request.canRead, canWrite, request.shareMode);
        std::unique_lock<std::mutex> guard(RegistryMutex());
        if (ConflictsLocked(opened.st_dev, opened.st_ino, lock)) {
            guard.unlock();
            abandon(false);
            return FailHandle(ERROR_SHARING_VIOLATION);
        }
        if (!TakeLock(fd, lock)) {
            DWORD error = GetLastError();
            guard.unlock();
            abandon(false);
            return FailHandle(error);
        }
        // The path must still name the file that was locked; otherwise it was
        // removed or replaced in between, and the open starts again.
        struct stat now;
        bool named = place.Stat(&now) == 0;
        if (!named && created && errno != ENOENT) {
            // Starting again could only find the file made here and refuse
            // it as existing. It is not removed by name either: another
            // handle may have opened it meanwhile.
            int saved = errno;
            guard.unlock();
            abandon(false);
            errno = saved;
            return FailHandleFromErrno();
        }
        if (!named || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) {
            guard.unlock();
            abandon(false);
            continue;
        }
        if (!created && request.truncates && SystemCalls().ftruncate(fd, 0) != 0) {
            int saved = errno;
            guard.unlock();
            abandon(false);
            errno = saved;
            return FailHandleFromErrno();
        }
        auto *handle = static_cast<FileHandle *>(calloc(1, sizeof(FileHandle)));
        if (handle == nullptr) {
            guard.unlock();
            abandon(true);
            return FailHandle(ERROR_NOT_ENOUGH_MEMORY);
        }
        handle->kind = HandleKind::kFile;
        handle->fd = fd;
        handle->device = opened.st_dev;
        handle->inode = opened.st_ino;
        handle->canRead = request.canRead;
        handle->canWrite = canWrite;
        handle->lock = lock;
        RegisterLocked(handle);
        guard.unlock();

        bool reportsExisting = !created && (request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS);
        SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    }
    return FailHandle(ERROR_SHARING_VIOLATION);
}

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
    FileHandle *handle;
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        handle = static_cast<FileHandle *>(FindLocked(hObject, HandleKind::kFile));
        if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE);
        UnregisterLocked(handle);
    }
    int result = SystemCalls().close(handle->fd);
    free(handle);
    // close() reports a write that a network file system could not finish.
    if (result != 0 && errno != EINTR) return FailFromErrno();
    return TRUE;
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    if (lpOverlapped != nullptr || lpNumberOfBytesRead == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return FALSE;
    if (!file.canRead) return Fail(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToRead > 0 && lpBuffer == nullptr) return Fail(ERROR_NOACCESS);
    auto *bytes = static_cast<char *>(lpBuffer);
    DWORD done = 0;
    // A read of a regular file stops short only at the end of the file.
    while (done < nNumberOfBytesToRead) {
        size_t want = nNumberOfBytesToRead - done;
        if (want > kMaxTransfer) want = kMaxTransfer;
        ssize_t got = SystemCalls().read(file.fd, bytes + done, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            *lpNumberOfBytesRead = done;
            return FailFromErrno();
        }
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    *lpNumberOfBytesRead = done;
    return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    if (lpOverlapped != nullptr || lpNumberOfBytesWritten == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return FALSE;
    if (!file.canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToWrite > 0 && lpBuffer == nullptr) return Fail(ERROR_INVALID_USER_BUFFER);
    const auto *bytes = static_cast<const char *>(lpBuffer);
    DWORD done = 0;
    // A short write is carried on from where it stopped; only an error ends it
    // early, and then the call fails and says how much was written.
    while (done < nNumberOfBytesToWrite) {
        size_t want = nNumberOfBytesToWrite - done;
        if (want > kMaxTransfer) want = kMaxTransfer;
        ssize_t put = SystemCalls().write(file.fd, bytes + done, want);
        if (put < 0) {
            if (errno == EINTR) continue;
            *lpNumberOfBytesWritten = done;
            return FailFromErrno();
        }
        if (put == 0) {
            *lpNumberOfBytesWritten = done;
            return Fail(ERROR_WRITE_FAULT);
        }
        done += static_cast<DWORD>(put);
    }
    *lpNumberOfBytesWritten = done;
    return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return FALSE;
    // Windows flushes only through a handle that may write.
    if (!file.canWrite) return Fail(ERROR_ACCESS_DENIED);
    while (SystemCalls().fsync(file.fd) != 0) {
        if (errno != EINTR) return FailFromErrno();
    }
    return TRUE;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return INVALID_FILE_SIZE;
    struct stat status;
    if (SystemCalls().fstat(file.fd, &status) != 0) {
        FailFromErrno();
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(status.st_size);
    if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    // A low part of all ones is a size, not a failure, when the last error is clear.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return INVALID_SET_FILE_POINTER;
    // Without a high part the distance is a signed 32-bit number.
    int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh != nullptr) {
        distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                        static_cast<uint32_t>(lDistanceToMove));
    }
    int64_t base = 0;
    if (dwMoveMethod == FILE_CURRENT) {
        off_t current = SystemCalls().lseek(file.fd, 0, SEEK_CUR);
        if (current < 0) {
            FailFromErrno();
            return INVALID_SET_FILE_POINTER;
        }
        base = current;
    } else if (dwMoveMethod == FILE_END) {
        struct stat status;
        if (SystemCalls().fstat(file.fd, &status) != 0) {
            FailFromErrno();
            return INVALID_SET_FILE_POINTER;
        }
        base = status.st_size;
    } else if (dwMoveMethod != FILE_BEGIN) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target;
    if (__builtin_add_overflow(base, distance, &target)) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        Fail(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // A position that needs a high part cannot be answered without one.
    if (lpDistanceToMoveHigh == nullptr && target > 0xFFFFFFFELL) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (SystemCalls().lseek(file.fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        FailFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint32_t>(target >> 32));
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target & 0xFFFFFFFF);
}
