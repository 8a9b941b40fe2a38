// Opening, reading, writing, flushing, sizing and closing files: CreateFileA and the handle functions.
// Kept whole: the open's steps, the handle's sharing claim and its release at close are one
// protocol, and the shared-file-system append depends on how the open made its descriptor.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/beneath.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"
#include "platform/posix/shared_file_system.h"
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

// The file's status as the file system holds it now. On a shared file system
// the client may still show the size it had before another machine appended;
// an fsync makes the kernel drop what it kept and brings the server's
// attributes back, so that an append starts at the real end.
int CurrentStatus(const FileHandle &file, struct stat *status) {
    if (file.shared && RetryOnInterrupt(SystemCalls().fsync, file.fd) != 0) return -1;
    return SystemCalls().fstat(file.fd, status);
}

// What the caller asked for, read once.
struct OpenRequest {
    bool canRead;
    bool canWrite; // before MAXIMUM_ALLOWED is settled against the file
    bool maximumAllowed;
    bool truncates; // the disposition empties an existing file
    bool mayCreate;
    bool mustCreate;
    DWORD desiredAccess;
    DWORD shareMode;
    DWORD disposition;
    DWORD attributes;
};

// Reads the access and the disposition; false with the last error set when they make no request.
bool ReadRequest(DWORD desiredAccess, DWORD shareMode, DWORD disposition, DWORD attributes, OpenRequest *request) {
    *request = {};
    request->maximumAllowed = (desiredAccess & MAXIMUM_ALLOWED) != 0;
    request->canRead = request->maximumAllowed || (desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    request->canWrite =
        request->maximumAllowed || (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
    request->desiredAccess = desiredAccess;
    request->shareMode = shareMode;
    request->disposition = disposition;
    request->attributes = attributes;
    switch (disposition) {
    case CREATE_NEW: request->mayCreate = request->mustCreate = true; return true;
    case CREATE_ALWAYS: request->mayCreate = request->truncates = true; return true;
    case OPEN_EXISTING: return true;
    case OPEN_ALWAYS: request->mayCreate = true; return true;
    case TRUNCATE_EXISTING:
        if ((desiredAccess & GENERIC_WRITE) == 0) return Fail(ERROR_INVALID_PARAMETER);
        request->truncates = true;
        return true;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
}

// How a step of an attempt ended: go on to the next step, start the attempt
// again (the file changed under it), or fail with the last error set.
enum class Step { kNext, kAgain, kFailed };

Step Failed(DWORD error) {
    Fail(error);
    return Step::kFailed;
}

Step FailedFromErrno() {
    FailFromErrno();
    return Step::kFailed;
}

// One attempt at opening the file: each step hands on to the next what it
// found. The registry's lock is held from the sharing check until the handle
// is registered, so that no other thread's claim comes in between.
class OpenAttempt {
public:
    OpenAttempt(const ResolvedPath &path, const Place &place, const OpenRequest &request)
        : path_(path), place_(place), request_(request) {}
    ~OpenAttempt() {
        if (fd_ >= 0) Abandon(false);
    }
    OpenAttempt(const OpenAttempt &) = delete;
    OpenAttempt &operator=(const OpenAttempt &) = delete;

    // Looks before opening, so that a folder, FIFO or device is refused
    // without being opened: opening a FIFO can block and opening a device can
    // act on it.
    Step Look() {
        bool exists = place_.Stat(&before_) == 0;
        if (!exists && errno != ENOENT) return FailedFromErrno();
        if (exists) {
            if (!S_ISREG(before_.st_mode)) return Failed(ERROR_ACCESS_DENIED);
            if (request_.mustCreate) return Failed(ERROR_FILE_EXISTS);
        } else if (!request_.mayCreate) {
            return Failed(place_.MissingError());
        }
        if (path_.trailingSeparator) return Failed(ERROR_INVALID_NAME);
        created_ = !exists;
        return Step::kNext;
    }

    // Settles whether the file is written, by the read-only and hidden attributes of what was looked at.
    Step DecideAccess() {
        bool exists = !created_;
        canWrite_ = request_.canWrite;
        if (exists && IsReadOnlyMode(before_.st_mode)) {
            // Root may write any file, so the read-only attribute is checked here.
            if (request_.maximumAllowed) {
                canWrite_ = false;
            } else if (canWrite_ || request_.truncates) {
                return Failed(ERROR_ACCESS_DENIED);
            }
        }
        // Overwriting a hidden file needs the caller to say it stays hidden.
        if (exists && request_.disposition == CREATE_ALWAYS && IsHiddenName(path_.Name()) &&
            (request_.attributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
            return Failed(ERROR_ACCESS_DENIED);
        }
        return Step::kNext;
    }

    Step Open() {
        bool needsWrite = canWrite_ || (!created_ && request_.truncates);
        int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (created_) flags |= O_CREAT | O_EXCL;
        mode_t mode = (request_.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
        // A descriptor for writing is opened for reading too where the file
        // allows it, so that it can hold the shared locks that carry sharing
        // between processes; the handle still refuses to read.
        writes_ = needsWrite;
        fd_ = place_.Open(flags | (!needsWrite ? O_RDONLY : O_RDWR), mode);
        if (fd_ < 0 && errno == EACCES && needsWrite && !request_.canRead) {
            readable_ = false;
            fd_ = place_.Open(flags | O_WRONLY, mode);
        }
        if (fd_ >= 0) return Step::kNext;
        if ((created_ && errno == EEXIST) || (!created_ && errno == ENOENT)) return Step::kAgain;
        // Another machine replaced or removed the file after it was looked at.
        if (errno == ESTALE) return Step::kAgain;
        if (errno == ENXIO || errno == ENODEV || errno == EISDIR) return Failed(ERROR_ACCESS_DENIED);
        // Creating fails with ENOENT only when a folder on the way is missing.
        if (created_ && errno == ENOENT) return Failed(ERROR_PATH_NOT_FOUND);
        return FailedFromErrno();
    }

    // What was opened may not be what was looked at.
    Step CheckOpened() {
        if (SystemCalls().fstat(fd_, &opened_) != 0) return AbandonFromErrno(true);
        if (!S_ISREG(opened_.st_mode)) return Abandoned(ERROR_ACCESS_DENIED);
        if (!created_ && IsReadOnlyMode(opened_.st_mode) && !request_.maximumAllowed &&
            (canWrite_ || request_.truncates)) {
            return Abandoned(ERROR_ACCESS_DENIED);
        }
        shared_ = OnSharedFileSystem(fd_, opened_.st_dev);
        return Step::kNext;
    }

    // Checks the claim against this process's handles, then carries it to other processes.
    Step TakeShare() {
        claim_ = ClaimFor(request_.desiredAccess, request_.shareMode);
        if (!canWrite_ && request_.maximumAllowed) claim_.access = claim_.access & ~ShareKinds::kWrite;
        if (shared_ && writes_ && Any(claim_.access) && !gate_.Take(fd_, claim_)) {
            return Abandoned(ERROR_SHARING_VIOLATION);
        }
        registry_ = std::unique_lock<std::mutex>(RegistryMutex());
        if (ConflictsLocked(opened_.st_dev, opened_.st_ino, claim_)) return Abandoned(ERROR_SHARING_VIOLATION);
        if (!TakeClaim(fd_, claim_, readable_)) return Abandoned(GetLastError());
        return Step::kNext;
    }

    // The path must still name the file that was claimed; otherwise it was
    // removed or replaced in between, and the open starts again.
    Step CheckStillNamed() {
        struct stat now;
        bool named = place_.Stat(&now) == 0;
        if (!named && created_ && errno != ENOENT) {
            // Starting again could only find the file made here and refuse
            // it as existing. It is not removed by name either: another
            // handle may have opened it meanwhile.
            return AbandonFromErrno(false);
        }
        if (!named || now.st_dev != opened_.st_dev || now.st_ino != opened_.st_ino) {
            Abandon(false);
            return Step::kAgain;
        }
        return Step::kNext;
    }

    // Emptied only once claimed, so that a file shared with nobody is never
    // emptied under another handle.
    Step Truncate() {
        if (!created_ && request_.truncates && SystemCalls().ftruncate(fd_, 0) != 0) return AbandonFromErrno(false);
        return Step::kNext;
    }

    // The handle, registered; INVALID_HANDLE_VALUE when there is no memory for it.
    HANDLE Register() {
        auto *handle = static_cast<FileHandle *>(calloc(1, sizeof(FileHandle)));
        if (handle == nullptr) {
            Abandoned(ERROR_NOT_ENOUGH_MEMORY, true);
            return INVALID_HANDLE_VALUE;
        }
        handle->kind = HandleKind::kFile;
        handle->fd = fd_;
        handle->device = opened_.st_dev;
        handle->inode = opened_.st_ino;
        handle->canRead = request_.canRead;
        handle->canWrite = canWrite_;
        handle->shared = shared_;
        handle->claim = claim_;
        RegisterLocked(handle);
        fd_ = -1;
        registry_.unlock();
        gate_.Release();
        bool reportsExisting =
            !created_ && (request_.disposition == CREATE_ALWAYS || request_.disposition == OPEN_ALWAYS);
        SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    }

private:
    // Lets the registry go, closes the file and, when asked, removes the one created here.
    void Abandon(bool removeCreated) {
        if (registry_.owns_lock()) registry_.unlock();
        gate_.Release();
        SystemCalls().close(fd_);
        fd_ = -1;
        if (created_ && removeCreated) place_.Unlink();
    }

    Step Abandoned(DWORD error, bool removeCreated = false) {
        Abandon(removeCreated);
        return Failed(error);
    }

    Step AbandonFromErrno(bool removeCreated) {
        {
            ErrnoKeeper keep;
            Abandon(removeCreated);
        }
        return FailedFromErrno();
    }

    const ResolvedPath &path_;
    const Place &place_;
    const OpenRequest &request_;
    bool created_ = false;
    bool canWrite_ = false;
    bool readable_ = true; // the descriptor was opened for reading
    bool writes_ = false;  // the descriptor was opened for writing
    bool shared_ = false;  // on a file system other machines change too
    int fd_ = -1;
    struct stat before_ = {};
    struct stat opened_ = {};
    SharingClaim claim_ = {};
    std::unique_lock<std::mutex> registry_;
    ClaimGate gate_; // a writer's turn on a shared file system
};

} // namespace

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    ResolvedPath path;
    if (!ResolvePath(lpFileName, &path)) return INVALID_HANDLE_VALUE;
    Place place;
    place.Find(path);
    OpenRequest request;
    if (!ReadRequest(dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes, &request)) {
        return INVALID_HANDLE_VALUE;
    }
    using Action = Step (OpenAttempt::*)();
    constexpr Action kSteps[] = {&OpenAttempt::Look,        &OpenAttempt::DecideAccess, &OpenAttempt::Open,
                                 &OpenAttempt::CheckOpened, &OpenAttempt::TakeShare,    &OpenAttempt::CheckStillNamed,
                                 &OpenAttempt::Truncate};
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        OpenAttempt opening(path, place, request);
        Step step = Step::kNext;
        for (Action each : kSteps) {
            step = (opening.*each)();
            if (step != Step::kNext) break;
        }
        if (step == Step::kFailed) return INVALID_HANDLE_VALUE;
        if (step == Step::kNext) return opening.Register();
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
        ssize_t got = RetryOnInterrupt(SystemCalls().read, file.fd, bytes + done, want);
        if (got < 0) {
            *lpNumberOfBytesRead = done;
            return FailFromErrno();
        }
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    *lpNumberOfBytesRead = done;
    return TRUE;
}

namespace {

// Writes all of `count` bytes to `fd` where it stands, carrying on after a
// short write; false with the last error set when a call fails.
bool WriteAll(int fd, const char *bytes, DWORD count, DWORD *done) {
    while (*done < count) {
        size_t want = count - *done;
        if (want > kMaxTransfer) want = kMaxTransfer;
        ssize_t put = RetryOnInterrupt(SystemCalls().write, fd, bytes + *done, want);
        if (put < 0) return FailFromErrno();
        if (put == 0) return Fail(ERROR_WRITE_FAULT);
        *done += static_cast<DWORD>(put);
    }
    return true;
}

// The end of a file on a shared file system is where the server has it, which
// this machine may not know yet: the bytes go through a second descriptor
// opened for appending, whose writes the server places at its end.
bool AppendShared(const FileHandle &file, const char *bytes, DWORD count, DWORD *done) {
    char byNumber[32];
    snprintf(byNumber, sizeof byNumber, "/proc/self/fd/%d", file.fd);
    int appending = SystemCalls().openat(AT_FDCWD, byNumber, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC, 0);
    if (appending < 0) return FailFromErrno();
    bool written = WriteAll(appending, bytes, count, done);
    // Flushed and closed before the caller lets its claim go, so that the next
    // machine's append comes after these bytes.
    if (written && RetryOnInterrupt(SystemCalls().fsync, appending) != 0) written = FailFromErrno();
    if (SystemCalls().close(appending) != 0 && written && errno != EINTR) written = FailFromErrno();
    return written;
}

} // namespace

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    // The one OVERLAPPED offered asks to write at the end of the file.
    const bool atEnd =
        lpOverlapped != nullptr && lpOverlapped->Offset == 0xFFFFFFFFu && lpOverlapped->OffsetHigh == 0xFFFFFFFFu;
    if ((lpOverlapped != nullptr && !atEnd) || lpNumberOfBytesWritten == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return FALSE;
    if (!file.canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToWrite > 0 && lpBuffer == nullptr) return Fail(ERROR_INVALID_USER_BUFFER);
    const auto *bytes = static_cast<const char *>(lpBuffer);
    DWORD done = 0;
    bool written;
    if (atEnd && file.shared) {
        written = AppendShared(file, bytes, nNumberOfBytesToWrite, &done);
    } else if (atEnd && SystemCalls().lseek(file.fd, 0, SEEK_END) < 0) {
        written = FailFromErrno();
    } else {
        // A short write is carried on from where it stopped; only an error ends
        // it early, and then the call fails and says how much was written.
        written = WriteAll(file.fd, bytes, nNumberOfBytesToWrite, &done);
        // A shared file system's client may still hold the bytes when the
        // handle is closed and its locks go: they reach the server first.
        if (written && file.shared && done > 0 && RetryOnInterrupt(SystemCalls().fsync, file.fd) != 0) {
            written = FailFromErrno();
        }
    }
    *lpNumberOfBytesWritten = done;
    if (atEnd) {
        lpOverlapped->Internal = 0;
        lpOverlapped->InternalHigh = done;
    }
    return written ? TRUE : FALSE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return FALSE;
    // Windows flushes only through a handle that may write.
    if (!file.canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (RetryOnInterrupt(SystemCalls().fsync, file.fd) != 0) return FailFromErrno();
    return TRUE;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    FileHandle file;
    if (!LookUpFile(hFile, &file)) return INVALID_FILE_SIZE;
    struct stat status;
    if (CurrentStatus(file, &status) != 0) {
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
        if (CurrentStatus(file, &status) != 0) {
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
