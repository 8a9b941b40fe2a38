// The registry of open handles, the sharing rule between them, and the locks that carry it between processes.
#include "platform/posix/handles.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/beneath.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

std::mutex registryMutex;
HandleHeader *firstHandle = nullptr;
// How many handles have left the registry; a thread's remembered handle is
// good only while this has not moved.
std::atomic<uint64_t> departures{0};
thread_local HandleHeader *recentHandle = nullptr;
thread_local uint64_t recentDepartures = 0;

} // namespace

std::mutex &RegistryMutex() { return registryMutex; }

void RegisterLocked(HandleHeader *handle) {
    handle->previous = nullptr;
    handle->next = firstHandle;
    if (firstHandle != nullptr) firstHandle->previous = handle;
    firstHandle = handle;
}

void UnregisterLocked(HandleHeader *handle) {
    if (handle->previous != nullptr) {
        handle->previous->next = handle->next;
    } else {
        firstHandle = handle->next;
    }
    if (handle->next != nullptr) handle->next->previous = handle->previous;
    handle->previous = handle->next = nullptr;
    departures.fetch_add(1, std::memory_order_release);
}

HandleHeader *FindLocked(HANDLE handle, HandleKind kind) {
    // Compare addresses only: a stale or foreign HANDLE is never read.
    for (HandleHeader *each = firstHandle; each != nullptr; each = each->next) {
        if (static_cast<void *>(each) == handle) return each->kind == kind ? each : nullptr;
    }
    return nullptr;
}

HandleHeader *FindRecent(HANDLE handle, HandleKind kind) {
    const uint64_t seen = departures.load(std::memory_order_acquire);
    if (recentHandle != nullptr && static_cast<void *>(recentHandle) == handle && recentDepartures == seen) {
        return recentHandle->kind == kind ? recentHandle : nullptr;
    }
    std::lock_guard<std::mutex> guard(registryMutex);
    HandleHeader *found = FindLocked(handle, kind);
    recentHandle = found;
    recentDepartures = departures.load(std::memory_order_relaxed);
    return found;
}

bool ConflictsLocked(dev_t device, ino_t inode, SharingClaim wanted) {
    if (!Any(wanted.access)) return false;
    for (HandleHeader *each = firstHandle; each != nullptr; each = each->next) {
        if (each->kind != HandleKind::kFile) continue;
        auto *file = static_cast<FileHandle *>(each);
        if (file->device != device || file->inode != inode) continue;
        if (!Compatible(file->claim, wanted)) return true;
    }
    return false;
}

bool LookUpFile(HANDLE handle, FileHandle *copy) {
    std::lock_guard<std::mutex> guard(registryMutex);
    HandleHeader *found = FindLocked(handle, HandleKind::kFile);
    if (found == nullptr) return Fail(ERROR_INVALID_HANDLE);
    *copy = *static_cast<FileHandle *>(found);
    return true;
}

SharingClaim ClaimFor(DWORD desiredAccess, DWORD shareMode) {
    // FILE_READ_DATA and FILE_EXECUTE count as reading, FILE_WRITE_DATA and
    // FILE_APPEND_DATA as writing; the attribute rights count for nothing.
    constexpr DWORD kReading =
        GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED | FILE_READ_DATA | FILE_EXECUTE;
    constexpr DWORD kWriting = GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED | FILE_WRITE_DATA | FILE_APPEND_DATA;
    // A handle given all it may have holds the right to delete as well.
    constexpr DWORD kDeleting = DELETE | GENERIC_ALL | MAXIMUM_ALLOWED;
    ShareKinds access = ShareKinds::kNone;
    if ((desiredAccess & kReading) != 0) access = access | ShareKinds::kRead;
    if ((desiredAccess & kWriting) != 0) access = access | ShareKinds::kWrite;
    if ((desiredAccess & kDeleting) != 0) access = access | ShareKinds::kDelete;
    return {access, static_cast<ShareKinds>(shareMode & static_cast<DWORD>(ShareKinds::kAll))};
}

namespace {

// The bytes that carry claims between processes: one per kind of access held
// and one per kind of access not shared, at the top of the range of offsets,
// where no file has data and no byte-range lock of a caller can reach. Their
// order lets the claims made most (a reader sharing reading, a writer sharing
// nothing, a delete, a copy's read) take and test their bytes in the fewest calls.
constexpr off_t kClaimBytes = static_cast<off_t>(0x7FFFFFFFFFFFFF00LL);
constexpr unsigned kHeldAt[3] = {0, 4, 5};   // read, write, delete held
constexpr unsigned kDeniedAt[3] = {3, 1, 2}; // read, write, delete not shared
// The gate of serialised claims, just past the claim bytes.
constexpr off_t kGateByte = kClaimBytes + 6;
// The gate is held for a few lock round trips; a holder that vanished (a
// machine cut off) keeps it until the server lets its locks go, so the wait
// for it is bounded and then counts as a conflict.
constexpr DWORD kGateWaitMilliseconds = 5000;
constexpr DWORD kGateLongestPauseMilliseconds = 8;
// How long the claim holding the gate waits, first in line, for the handle
// in its way to go; the caller's own wait (sharing_wait.h) counts it.
constexpr DWORD kFirstInLineMilliseconds = 2000;
constexpr DWORD kFirstInLinePauseMilliseconds = 2;

// The bytes, as bits from kClaimBytes on, of the kinds in `kinds` at the places `at`.
unsigned BytesOf(ShareKinds kinds, const unsigned (&at)[3]) {
    unsigned bytes = 0;
    for (unsigned kind = 0; kind < 3; ++kind) {
        if ((static_cast<unsigned>(kinds) & (1u << kind)) != 0) bytes |= 1u << at[kind];
    }
    return bytes;
}

// The claim's own bytes, and the bytes another description must not hold.
unsigned HeldBytes(SharingClaim claim) { return BytesOf(claim.access, kHeldAt) | BytesOf(~claim.share, kDeniedAt); }
unsigned ConflictingBytes(SharingClaim claim) {
    return BytesOf(claim.access, kDeniedAt) | BytesOf(~claim.share, kHeldAt);
}

// fcntl() with an open-file-description lock command.
int LockBytes(int fd, int command, struct flock *lock) {
    return RetryOnInterrupt(SystemCalls().ofdlock, fd, command, lock);
}

// Calls `each(start, length)` for every run of set bits in `bytes`, until one answers false.
template <typename Each> bool ForEachRun(unsigned bytes, Each each) {
    for (unsigned bit = 0; bit < 6;) {
        if ((bytes & (1u << bit)) == 0) {
            ++bit;
            continue;
        }
        unsigned end = bit;
        while (end < 6 && (bytes & (1u << end)) != 0)
            ++end;
        if (!each(kClaimBytes + bit, static_cast<off_t>(end - bit))) return false;
        bit = end;
    }
    return true;
}

// A file system without such locks cannot carry sharing between processes;
// the registry still carries it inside this one.
bool KeepsNoLocks(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS; }

bool LockGate(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kGateByte;
    lock.l_len = 1;
    return LockBytes(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether a description other than `fd`'s holds one of `bytes`; a file system that cannot tell counts as none.
bool OthersHold(int fd, unsigned bytes) {
    bool held = false;
    ForEachRun(bytes, [&](off_t start, off_t length) -> bool {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        if (LockBytes(fd, F_OFD_GETLK, &lock) != 0) return false;
        held = lock.l_type != F_UNLCK;
        return !held;
    });
    return held;
}

// With the gate held: waits, bounded, until no other description holds a
// byte in the claim's way, so that the file passes to this claim as soon as
// it is let go instead of at the next of many retries.
void WaitFirstInLine(int fd, SharingClaim claim) {
    const unsigned conflicting = ConflictingBytes(claim);
    for (DWORD waited = 0; waited < kFirstInLineMilliseconds; waited += kFirstInLinePauseMilliseconds) {
        if (!OthersHold(fd, conflicting)) return;
        Sleep(kFirstInLinePauseMilliseconds);
    }
}

} // namespace

bool ClaimGate::Take(int fd, SharingClaim claim) {
    DWORD waited = 0;
    DWORD pause = 1;
    for (;;) {
        if (LockGate(fd, F_WRLCK)) break;
        // A file system without locks: TakeClaim finds that out itself.
        if (errno != EAGAIN && errno != EACCES) return true;
        if (waited >= kGateWaitMilliseconds) return false;
        Sleep(pause);
        waited += pause;
        pause = pause * 2 > kGateLongestPauseMilliseconds ? kGateLongestPauseMilliseconds : pause * 2;
    }
    fd_ = fd;
    WaitFirstInLine(fd, claim);
    return true;
}

void ClaimGate::Release() {
    if (fd_ < 0) return;
    ErrnoKeeper keep;
    LockGate(fd_, F_UNLCK);
    fd_ = -1;
}

bool TakeClaim(int fd, SharingClaim claim, bool readable) {
    if (!Any(claim.access)) return true;
    bool unsupported = false;
    bool taken = ForEachRun(HeldBytes(claim), [&](off_t start, off_t length) -> bool {
        struct flock lock = {};
        lock.l_type = readable ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        if (LockBytes(fd, F_OFD_SETLK, &lock) == 0) return true;
        if (errno == EAGAIN || errno == EACCES) return Fail(ERROR_SHARING_VIOLATION);
        unsupported = KeepsNoLocks(errno);
        return !unsupported && FailFromErrno();
    });
    if (unsupported) return true;
    if (!taken) return false;
    bool free = ForEachRun(ConflictingBytes(claim), [&](off_t start, off_t length) -> bool {
        // Asking for a write lock finds a lock of any other description there.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        if (LockBytes(fd, F_OFD_GETLK, &lock) != 0) {
            unsupported = KeepsNoLocks(errno);
            return !unsupported && FailFromErrno();
        }
        return lock.l_type == F_UNLCK || Fail(ERROR_SHARING_VIOLATION);
    });
    return free || unsupported;
}

ItemLock::~ItemLock() {
    if (fd_ >= 0) SystemCalls().close(fd_);
}

bool ItemLock::Take(const Place &place, SharingClaim claim) {
    fd_ = place.Open(O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    return Held(claim);
}

bool ItemLock::Take(int folderFd, const char *name, SharingClaim claim) {
    fd_ = SystemCalls().openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    return Held(claim);
}

bool ItemLock::Held(SharingClaim claim) {
    if (fd_ < 0) return true;
    struct stat status;
    if (SystemCalls().fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return true;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (ConflictsLocked(status.st_dev, status.st_ino, claim)) {
            return Fail(ERROR_SHARING_VIOLATION);
        }
    }
    return TakeClaim(fd_, claim, true);
}

} // namespace florrim::posix
