// The handles of the POSIX layer, the registry of open ones, and the sharing rules between them.
//
// A handle is a small heap object whose address is the HANDLE. Every live
// handle is in one registry, guarded by one mutex, so that a stale or foreign
// HANDLE is recognised without being read, and so that the layer knows which
// files this process holds open (by device and inode) before it deletes,
// moves or copies one.
//
// Sharing is a reader/writer lock on each file. Between processes it is
// flock(): a reader takes LOCK_SH, every other handle with access LOCK_EX,
// never blocking. Inside the process the registry applies the same rule, so
// the answer does not depend on whether the file system keeps flock() locks
// per open file (local file systems) or per process (some network ones).
#ifndef FLORRIM_PLATFORM_POSIX_HANDLES_H
#define FLORRIM_PLATFORM_POSIX_HANDLES_H

#include <dirent.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <mutex>

#include "platform/win32api.h"

namespace florrim::posix {

class Place;

enum class HandleKind { kFile, kFind };

enum class LockClass { kNone, kShared, kExclusive };

struct HandleHeader {
    HandleKind kind;
    HandleHeader *previous;
    HandleHeader *next;
};

struct FileHandle : HandleHeader {
    int fd;
    dev_t device;
    ino_t inode;
    bool canRead;
    bool canWrite;
    LockClass lock;
};

struct FindHandle : HandleHeader {
    DIR *folder; // the listed folder; null for a search of one literal name
    char *names; // the matching names, each ending in NUL and preceded by its d_type byte
    size_t namesUsed;
    size_t namesCapacity;
    uint32_t *order; // offsets into names, in listing order
    size_t count;
    size_t capacity;
    size_t nextEntry;   // the next entry FindNextFileA gives
    bool namesAndKinds; // FlorrimFindFirstNamesA: the kind from d_type, no lookup unless needed
    // Beneath a confinement root: the listed folder's path under it, to follow links beneath it.
    bool confined;
    char folderBeneath[PATH_MAX];
};

// The registry's mutex; hold it for every call below that says "locked".
std::mutex &RegistryMutex();

void RegisterLocked(HandleHeader *handle);
void UnregisterLocked(HandleHeader *handle);
// The live handle of that kind at that address, or null.
HandleHeader *FindLocked(HANDLE handle, HandleKind kind);

// Whether a handle of this process on the file conflicts with a new one of `wanted` class.
bool ConflictsLocked(dev_t device, ino_t inode, LockClass wanted);

// The live file handle at `handle`, copied out, or false with ERROR_INVALID_HANDLE.
bool LookUpFile(HANDLE handle, FileHandle *copy);

// The lock class of a handle with this access and sharing.
LockClass LockClassFor(bool canRead, bool canWrite, DWORD shareMode);

// flock() without waiting. Answers true when the lock is held or the file
// system keeps no such locks; false with the last error set otherwise
// (ERROR_SHARING_VIOLATION when another handle holds a conflicting lock).
bool TakeLock(int fd, LockClass lock);

// A short-lived lock on an existing regular file, taken before the layer
// deletes, moves or copies it, so that no handle of any process holds the file
// meanwhile.
class ItemLock {
public:
    ItemLock() = default;
    ~ItemLock();
    ItemLock(const ItemLock &) = delete;
    ItemLock &operator=(const ItemLock &) = delete;

    // Opens `path` (not following a final link) and locks it. False, with
    // ERROR_SHARING_VIOLATION, when a handle of this process or another holds
    // the file; a file this process cannot open for reading is locked by
    // nobody else through this layer, and counts as free.
    bool Take(const Place &place, LockClass lock);
    // The same for the entry `name` of the folder open as `folderFd`.
    bool Take(int folderFd, const char *name, LockClass lock);

    // The open file, or -1 when it could not be opened.
    int fd() const { return fd_; }

private:
    bool Held(LockClass lock);

    int fd_ = -1;
};

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_HANDLES_H
