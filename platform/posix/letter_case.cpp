// Finding an entry by name without regard to ASCII letter case, and the folders' names each thread keeps for it.
#include "platform/posix/letter_case.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/posix/call_helpers.h"
#include "platform/posix/name_set.h"
#include "platform/posix/shared_file_system.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

// Each thread keeps the names of the last folders it read for a name in other
// letter case, so that the next lookup in the same folder (a page that checks
// many names, a copy that makes many files) answers from memory instead of
// reading the folder again. A folder's entries do not change without its
// modification time changing, so an index is used only while the folder's
// device, inode and modification time are the ones it was read with, and a
// name found in it is looked at again before it is used.
//
// A change made within the timestamp granularity of the folder's last change
// can leave that time as it was. So an index read soon after the folder last
// changed (within a window wide enough for file systems that keep times in
// whole seconds or two-second steps) only finds names, which are looked at
// again; that a name is missing is taken from it only when it was read after
// the window. Changes the layer makes itself, and folders it makes, are
// written into the index as they are made, so that making many files in one
// folder reads it once; such an index is trusted until the window after the
// last of them has passed, and then read again.
// The window: wide enough for file systems that keep whole seconds or
// two-second steps; where the folder's time has a fraction of a second, the
// file system keeps the kernel's clock ticks, and a few of them are enough.
constexpr long kCoarseWindowSeconds = 2;
constexpr long kFineWindowNanoseconds = 20 * 1000 * 1000;

enum class Trust {
    kFull,      // read after the change window: a name missing from it is missing
    kUntil,     // kept current by the layer's own changes: as kFull until trustedUntil
    kFindsOnly, // read within the change window: names found in it are looked at again, missing ones looked for
};

// A folder's names (the set), and what they were read from.
struct FolderIndex : NameSet {
    bool used = false;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {0, 0};
    Trust trust = Trust::kFindsOnly;
    struct timespec trustedUntil = {0, 0}; // for Trust::kUntil
    uint64_t lastUse = 0;

    ~FolderIndex() { Clear(); }
    void Clear() {
        NameSet::Clear();
        used = false;
    }
};
constexpr unsigned kKeptFolders = 8;
thread_local FolderIndex keptFolders[kKeptFolders];
// The state a folder was left in by this thread's last change to it: read
// again in that state, it holds that change and everything before it.
struct OwnState {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {0, 0};
};
thread_local OwnState lastOwnChange;
thread_local uint64_t useCounter = 0;

bool Later(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

struct timespec Now() {
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool SameState(const FolderIndex &index, const struct stat &folder) {
    return index.used && index.device == folder.st_dev && index.inode == folder.st_ino &&
           index.modified.tv_sec == folder.st_mtim.tv_sec && index.modified.tv_nsec == folder.st_mtim.tv_nsec;
}

void SetKey(FolderIndex *index, const struct stat &folder) {
    index->device = folder.st_dev;
    index->inode = folder.st_ino;
    index->modified = folder.st_mtim;
}

// The end of the change window after the folder's last change (a time ahead
// of the clock, from a file system with its own, counts from now).
struct timespec WindowEnd(const struct stat &folder, const struct timespec &now) {
    struct timespec end = Later(folder.st_mtim, now) ? now : folder.st_mtim;
    if (folder.st_mtim.tv_nsec == 0) {
        end.tv_sec += kCoarseWindowSeconds;
    } else {
        end.tv_nsec += kFineWindowNanoseconds;
        if (end.tv_nsec >= 1000000000L) {
            end.tv_nsec -= 1000000000L;
            end.tv_sec += 1;
        }
    }
    return end;
}

// Takes the state of the folder as read at `readAt`.
void SetReadState(FolderIndex *index, const struct stat &folder, const struct timespec &readAt) {
    SetKey(index, folder);
    index->trust = Later(readAt, WindowEnd(folder, readAt)) ? Trust::kFull : Trust::kFindsOnly;
    if (index->trust == Trust::kFindsOnly && lastOwnChange.known && lastOwnChange.device == folder.st_dev &&
        lastOwnChange.inode == folder.st_ino && lastOwnChange.modified.tv_sec == folder.st_mtim.tv_sec &&
        lastOwnChange.modified.tv_nsec == folder.st_mtim.tv_nsec) {
        // The recent change was this thread's own: trusted as an index kept
        // through the change would be.
        index->trust = Trust::kUntil;
        index->trustedUntil = WindowEnd(folder, readAt);
    }
}

// Takes the state of the folder after a change of the layer's own.
void SetChangedState(FolderIndex *index, const struct stat &folder) {
    SetKey(index, folder);
    if (index->trust == Trust::kFindsOnly) return;
    index->trust = Trust::kUntil;
    index->trustedUntil = WindowEnd(folder, Now());
}

// This thread's index of the folder in this state, when it may still be used.
FolderIndex *CurrentIndex(const struct stat &folder) {
    for (FolderIndex &index : keptFolders) {
        if (!SameState(index, folder)) continue;
        if (index.trust == Trust::kUntil && Later(Now(), index.trustedUntil)) {
            index.Clear();
            return nullptr;
        }
        index.lastUse = ++useCounter;
        return &index;
    }
    return nullptr;
}

// The least recently used index, emptied.
FolderIndex *FreeIndex() {
    FolderIndex *index = &keptFolders[0];
    for (FolderIndex &candidate : keptFolders) {
        if (!candidate.used || candidate.lastUse < index->lastUse) index = &candidate;
        if (!candidate.used) break;
    }
    index->Clear();
    return index;
}

// Reads the folder open as `fd` (which it takes) into a fresh index of the
// least recently used kind; null when the folder is too large to keep or
// memory ran out, -1 in `failure` when reading failed (errno set).
FolderIndex *ReadIntoIndex(int fd, const struct stat &state, const struct timespec &readAt, int *failure) {
    *failure = 0;
    DIR *folder = SystemCalls().fdopendir(fd);
    if (folder == nullptr) {
        ErrnoKeeper keep;
        SystemCalls().close(fd);
        *failure = -1;
        return nullptr;
    }
    FolderIndex *index = FreeIndex();
    bool fits = true;
    for (;;) {
        errno = 0;
        struct dirent *entry = SystemCalls().readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) *failure = -1;
            break;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!Insert(index, entry->d_name)) {
            fits = false;
            break;
        }
    }
    {
        ErrnoKeeper keep;
        SystemCalls().closedir(folder);
    }
    if (*failure != 0 || !fits) {
        ErrnoKeeper keep;
        index->Clear();
        return nullptr;
    }
    index->used = true;
    index->lastUse = ++useCounter;
    SetReadState(index, state, readAt);
    return index;
}

// Reads the folder through without keeping it: for a folder too large to keep.
int ScanFolder(int fd, char *name, size_t length) {
    DIR *folder = SystemCalls().fdopendir(fd);
    if (folder == nullptr) {
        ErrnoKeeper keep;
        SystemCalls().close(fd);
        return -1;
    }
    char best[NAME_MAX + 1];
    bool found = false;
    int failure = 0;
    for (;;) {
        errno = 0;
        struct dirent *entry = SystemCalls().readdir(folder);
        if (entry == nullptr) {
            failure = errno;
            break;
        }
        if (strlen(entry->d_name) != length || !EqualIgnoringCase(entry->d_name, name)) continue;
        if (!found || strcmp(entry->d_name, best) < 0) {
            memcpy(best, entry->d_name, length + 1);
            found = true;
        }
    }
    SystemCalls().closedir(folder);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    if (!found) {
        errno = ENOENT;
        return 0;
    }
    memcpy(name, best, length + 1);
    return 1;
}

// The answer of a current index: the name found (looked at again), or none.
// -2 when the folder has to be read again: the name found is gone, or the
// index cannot say that a name is missing.
int AnswerFrom(FolderIndex *index, int folderFd, char *name) {
    long at = Lookup(*index, name, false);
    if (at < 0) {
        if (index->trust == Trust::kFindsOnly) {
            index->Clear(); // read again in its place
            return -2;
        }
        errno = ENOENT;
        return 0;
    }
    const char *found = index->names + index->slots[at] - 1;
    struct stat entry;
    if (SystemCalls().fstatat(folderFd, found, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        index->Clear();
        return -2;
    }
    memcpy(name, found, strlen(found) + 1);
    return 1;
}

} // namespace

int FindIgnoringCase(int folderFd, char *name) {
    size_t length = strlen(name);
    if (length > NAME_MAX) {
        errno = ENOENT;
        return 0;
    }
    // Taken before the folder is read, so that a change made while it is read
    // leaves the folder in another state than the one the index is kept for.
    struct timespec readAt = Now();
    struct stat state;
    bool stateKnown = SystemCalls().fstat(folderFd, &state) == 0;
    if (stateKnown) {
        FolderIndex *index = CurrentIndex(state);
        if (index != nullptr) {
            int answer = AnswerFrom(index, folderFd, name);
            if (answer != -2) return answer;
        }
    }
    int fd = SystemCalls().openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != EACCES) return -1;
        errno = ENOENT;
        return 0;
    }
    // Another machine may change a folder of a shared file system without
    // this one seeing its time move (the client keeps the times it was given
    // for a while), so no index is kept of it: it is read each time. An index
    // is only ever made on the way here, so none is found for such a folder.
    if (!stateKnown || OnSharedFileSystem(fd, state.st_dev)) return ScanFolder(fd, name, length);
    int failure = 0;
    FolderIndex *index = ReadIntoIndex(fd, state, readAt, &failure);
    if (failure != 0) return -1;
    if (index == nullptr) {
        fd = SystemCalls().openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) return -1;
        return ScanFolder(fd, name, length);
    }
    int answer = AnswerFrom(index, folderFd, name);
    if (answer != -2) return answer;
    // Just read: what it lacks is missing now (and a name found gone again is missing too).
    errno = ENOENT;
    return 0;
}

void NoteFolderMade(int parentFd, const char *name) {
    struct stat state;
    if (SystemCalls().fstatat(parentFd, name, &state, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(state.st_mode)) return;
    // A folder of a shared file system is never indexed (see FindIgnoringCase).
    if (OnSharedFileSystem(parentFd, state.st_dev)) return;
    FolderIndex *index = FreeIndex();
    index->used = true;
    index->lastUse = ++useCounter;
    index->trust = Trust::kFull;
    SetChangedState(index, state);
}

void ForgetFolders() {
    for (FolderIndex &index : keptFolders)
        index.Clear();
    lastOwnChange.known = false;
}

OwnChange::OwnChange(int folderFd) : folderFd_(folderFd) {
    if (folderFd < 0) return;
    bool anyKept = false;
    for (const FolderIndex &index : keptFolders)
        anyKept = anyKept || index.used;
    if (!anyKept) return;
    struct stat state;
    if (SystemCalls().fstat(folderFd, &state) != 0) return;
    device_ = state.st_dev;
    inode_ = state.st_ino;
    before_ = state.st_mtim;
    tracked_ = true;
}

void OwnChange::Made(const char *removed, const char *added) {
    if (!tracked_) return;
    ErrnoKeeper keep;
    // The index must have been current just before the change: the state the
    // folder was in then, still inside its trusted window.
    struct stat state;
    state.st_dev = device_;
    state.st_ino = inode_;
    state.st_mtim = before_;
    FolderIndex *index = CurrentIndex(state);
    if (SystemCalls().fstat(folderFd_, &state) != 0 || state.st_ino != inode_ || state.st_dev != device_) {
        if (index != nullptr) index->Clear();
        return;
    }
    lastOwnChange.known = true;
    lastOwnChange.device = state.st_dev;
    lastOwnChange.inode = state.st_ino;
    lastOwnChange.modified = state.st_mtim;
    if (index == nullptr) return;
    if (removed != nullptr) {
        long at = Lookup(*index, removed, true);
        if (at >= 0) index->slots[at] = kRemovedSlot;
    }
    if (added != nullptr && Lookup(*index, added, true) < 0 && !Insert(index, added)) {
        index->Clear();
        return;
    }
    // A change by another process in the same instant as this one would leave
    // no trace in the folder's time; the index is trusted for the change window.
    SetChangedState(index, state);
}

void OwnChange::Moved(OwnChange *from, const char *fromName, OwnChange *to, const char *toName) {
    if (from->tracked_ && to->tracked_ && from->device_ == to->device_ && from->inode_ == to->inode_) {
        from->Made(fromName, toName);
        return;
    }
    from->Made(fromName, nullptr);
    to->Made(nullptr, toName);
}

} // namespace florrim::posix
