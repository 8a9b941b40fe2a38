// The registry of open handles and the locks that carry sharing between processes.
#include "platform/posix/handles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/posix/beneath.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

std::mutex registryMutex;
HandleHeader *firstHandle = nullptr;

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
}

HandleHeader *FindLocked(HANDLE handle, HandleKind kind) {
    // Compare addresses only: a stale or foreign HANDLE is never read.
    for (HandleHeader *each = firstHandle; each != nullptr; each = each->next) {
        if (static_cast<void *>(each) == handle) return each->kind == kind ? each : nullptr;
    }
    return nullptr;
}

bool ConflictsLocked(dev_t device, ino_t inode, LockClass wanted) {
    if (wanted == LockClass::kNone) return false;
    for (HandleHeader *each = firstHandle; each != nullptr; each = each->next) {
        if (each->kind != HandleKind::kFile) continue;
        auto *file = static_cast<FileHandle *>(each);
        if (file->device != device || file->inode != inode || file->lock == LockClass::kNone) {
            continue;
        }
        if (wanted == LockClass::kExclusive || file->lock == LockClass::kExclusive) return true;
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

LockClass LockClassFor(bool canRead, bool canWrite, DWORD shareMode) {
    if (!canRead && !canWrite) return LockClass::kNone;
    if (canRead && !canWrite && (shareMode & FILE_SHARE_READ) != 0) return LockClass::kShared;
    return LockClass::kExclusive;
}

bool TakeLock(int fd, LockClass lock) {
    if (lock == LockClass::kNone) return true;
    int operation = (lock == LockClass::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (RetryOnInterrupt(SystemCalls().flock, fd, operation) == 0) return true;
    // A file system without locks cannot carry sharing between processes;
    // the registry still carries it inside this one.
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) {
        return true;
    }
    return FailFromErrno();
}

ItemLock::~ItemLock() {
    if (fd_ >= 0) SystemCalls().close(fd_);
}

bool ItemLock::Take(const Place &place, LockClass lock) {
    fd_ = place.Open(O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    return Held(lock);
}

bool ItemLock::Take(int folderFd, const char *name, LockClass lock) {
    fd_ = SystemCalls().openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    return Held(lock);
}

bool ItemLock::Held(LockClass lock) {
    if (fd_ < 0) return true;
    struct stat status;
    if (SystemCalls().fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return true;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (ConflictsLocked(status.st_dev, status.st_ino, lock)) {
            return Fail(ERROR_SHARING_VIOLATION);
        }
    }
    return TakeLock(fd_, lock);
}

} // namespace florrim::posix
