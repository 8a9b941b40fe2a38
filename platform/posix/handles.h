// The handles of the POSIX layer, the registry of open ones, and the sharing rules between them.
//
// A handle is a small heap object whose address is the HANDLE. Every live
// handle is in one registry, guarded by one mutex, so that a stale or foreign
// HANDLE is recognised without being read, and so that the layer knows which
// files this process holds open (by device and inode) before it deletes,
// moves or copies one.
//
// Sharing is Windows' rule: each handle claims the kinds of access it has
// (read, write, delete) and the kinds it lets others have (its share mode); a
// new claim on a file stands only if, for every handle already on it, the new
// access is within that handle's sharing and that handle's access within the
// new sharing. A handle with none of the three kinds takes no part.
//
// Inside the process the registry checks the rule against every open handle.
// Between processes each claim is also carried as open-file-description locks
// on bytes far past any real data (see TakeClaim), so the answer does not
// depend on the file system keeping locks per open file or per process.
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

// The kinds of access that sharing counts. Each has the value of the
// FILE_SHARE_ flag that lets others have it, so a share mode is a set of kinds.
enum class ShareKinds : unsigned { kNone = 0, kRead = 1, kWrite = 2, kDelete = 4, kAll = 7 };

constexpr ShareKinds operator|(ShareKinds a, ShareKinds b) {
    return static_cast<ShareKinds>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr ShareKinds operator&(ShareKinds a, ShareKinds b) {
    return static_cast<ShareKinds>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
// The kinds of the three that are not in `a`.
constexpr ShareKinds operator~(ShareKinds a) { return static_cast<ShareKinds>(~static_cast<unsigned>(a) & 7u); }
constexpr bool Any(ShareKinds a) { return a != ShareKinds::kNone; }

// What a handle (or an operation acting as one) claims on its file.
struct SharingClaim {
    ShareKinds access;
    ShareKinds share;
};

// Whether two claims on one file can stand together.
constexpr bool Compatible(SharingClaim a, SharingClaim b) {
    if (!Any(a.access) || !Any(b.access)) return true;
    return !Any(a.access & ~b.share) && !Any(b.access & ~a.share);
}

// Deleting or renaming a file acts as an open for delete access that shares
// everything: it stands while every handle on the file shares deleting.
constexpr SharingClaim kDeleteClaim{ShareKinds::kDelete, ShareKinds::kAll};
// CopyFileA reads its source as Windows does, sharing everything: a handle
// that writes it while sharing reading, or holds it for deleting, lets the copy in.
constexpr SharingClaim kCopySourceClaim{ShareKinds::kRead, ShareKinds::kAll};
// And writes over an existing target as Windows does, in place, sharing
// reading and writing: so it copies onto a file a handle holds while sharing writing.
constexpr SharingClaim kCopyTargetClaim{ShareKinds::kWrite, ShareKinds::kRead | ShareKinds::kWrite};
// A file replaced by a copy or a move: no handle with access may be on it.
// Windows refuses to move onto an open file, and a copy is put in place by
// renaming, not by writing over the file another handle shares.
constexpr SharingClaim kReplacedClaim{ShareKinds::kWrite | ShareKinds::kDelete, ShareKinds::kNone};
// The claim of a CreateFileA call: its access (the generic rights, the data
// rights, DELETE and MAXIMUM_ALLOWED counted as Windows counts them) and its share mode.
SharingClaim ClaimFor(DWORD desiredAccess, DWORD shareMode);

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
    bool shared; // on a file system other machines change too (shared_file_system.h)
    SharingClaim claim;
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
    // Last: FindFirst zeroes what comes before it and starts it as an empty text.
    char folderBeneath[PATH_MAX];
};

// The registry's mutex; hold it for every call below that says "locked".
std::mutex &RegistryMutex();

void RegisterLocked(HandleHeader *handle);
void UnregisterLocked(HandleHeader *handle);
// The live handle of that kind at that address, or null.
HandleHeader *FindLocked(HANDLE handle, HandleKind kind);

// The same without the lock for the handle this thread found last, while no
// handle has left the registry since (a handle only leaves under the lock, and
// every leaving is counted), so that a search's thousands of FindNextFileA
// calls on the threads of a server do not all contend for the registry.
HandleHeader *FindRecent(HANDLE handle, HandleKind kind);

// Whether a handle of this process on the file conflicts with the claim `wanted`.
bool ConflictsLocked(dev_t device, ino_t inode, SharingClaim wanted);

// The live file handle at `handle`, copied out, or false with ERROR_INVALID_HANDLE.
bool LookUpFile(HANDLE handle, FileHandle *copy);

// Carries `claim` between processes on the file open as `fd`, never waiting:
// the open file description takes a lock on one byte for each kind of access
// it has and one for each kind it does not share, then asks whether any other
// description holds a byte that conflicts (a kind it wants that another does
// not share, or a kind another has that it does not share). Taking before
// asking means two racing claims cannot both miss each other; at worst both
// are refused. Locks are shared (read) locks when `readable`, so that claims
// which agree never collide; a descriptor that cannot read takes write locks,
// which refuses more than Windows would but never less.
//
// Answers true when the claim stands or the file system keeps no such locks;
// false with the last error set otherwise (ERROR_SHARING_VIOLATION on a
// conflict). The locks go when the descriptor is closed, so a caller closes
// it after a refusal.
//
bool TakeClaim(int fd, SharingClaim claim, bool readable);

// The turn of a writing claim on a shared file system. Over a network each
// lock is a round trip, and many writers taking and testing their bytes at
// once would refuse one another every time; so a writer there first takes a
// gate byte that one writer holds at a time, waits (bounded) while holding it
// for the handle in its way to go, and only then takes and tests its claim.
// Taken before the registry's mutex, so that a thread of this process that
// holds the file can still close it meanwhile.
class ClaimGate {
public:
    ClaimGate() = default;
    ~ClaimGate() { Release(); }
    ClaimGate(const ClaimGate &) = delete;
    ClaimGate &operator=(const ClaimGate &) = delete;

    // False, after a bounded wait, when other writers kept the gate all along;
    // true also where the file system keeps no locks.
    bool Take(int fd, SharingClaim claim);
    // Lets the gate go; done before its descriptor is closed.
    void Release();

private:
    int fd_ = -1;
};

// A short-lived claim on an existing regular file, taken before the layer
// deletes, moves or copies it, so that no handle of any process that conflicts
// with the operation holds the file meanwhile, and none can open it.
class ItemLock {
public:
    ItemLock() = default;
    ~ItemLock();
    ItemLock(const ItemLock &) = delete;
    ItemLock &operator=(const ItemLock &) = delete;

    // Opens `path` (not following a final link) and takes `claim` on it.
    // False, with ERROR_SHARING_VIOLATION, when a handle of this process or
    // another conflicts with it; a file this process cannot open for reading
    // counts as free.
    bool Take(const Place &place, SharingClaim claim);
    // The same for the entry `name` of the folder open as `folderFd`.
    bool Take(int folderFd, const char *name, SharingClaim claim);

    // The open file, or -1 when it could not be opened.
    int fd() const { return fd_; }

private:
    bool Held(SharingClaim claim);

    int fd_ = -1;
};

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_HANDLES_H
