// Fallbacks for calls, and flags of calls, that a kernel or a file system may not have.
#include "platform/posix/call_fallbacks.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "platform/posix/call_helpers.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

// The file systems last found without RENAME_NOREPLACE; a few, since a
// server holds sites on a few file systems at most.
struct WithoutNoReplace {
    dev_t device;
    // The function that gave the refusal. A note counts only while the table still holds this same
    // pointer, so replacing renameat2 there leaves older notes unmatched.
    decltype(SystemCallTable::renameat2) askedThrough;
};
constexpr unsigned kRemembered = 8;
std::mutex rememberedMutex;
WithoutNoReplace remembered[kRemembered];
// Counts the notes ever made, not the slots in use, so it grows past kRemembered.
unsigned rememberedCount = 0;

} // namespace

bool KnownWithoutNoReplace(dev_t device) {
    std::lock_guard<std::mutex> guard(rememberedMutex);
    // The first bound skips slots not yet filled, the second stops at the array's end once the
    // count has passed it.
    for (unsigned i = 0; i < rememberedCount && i < kRemembered; ++i) {
        if (remembered[i].device == device && remembered[i].askedThrough == SystemCalls().renameat2) return true;
    }
    return false;
}

void NoteWithoutNoReplace(dev_t device) {
    std::lock_guard<std::mutex> guard(rememberedMutex);
    // The ninth note finds a count of 8 and goes to slot 8 % 8 = 0, over the oldest.
    remembered[rememberedCount % kRemembered] = {device, SystemCalls().renameat2};
    ++rememberedCount;
}

int StatxOrStat(int dirFd, const char *name, int flags, unsigned int mask, struct statx *status) {
    int result = SystemCalls().statx(dirFd, name, flags, mask, status);
    // statx never refuses a look with EPERM; a sandbox that filters system calls does.
    if (result == 0 || (errno != ENOSYS && errno != EPERM)) return result;
    struct stat old;
    // Only the link flag is passed on, since the AT_STATX flags belong to statx alone.
    if (SystemCalls().fstatat(dirFd, name, &old, flags & AT_SYMLINK_NOFOLLOW) != 0) return -1;
    memset(status, 0, sizeof *status);
    // Birth time is not in this mask and stays zero, so callers must look at stx_mask before using
    // it.
    status->stx_mask = STATX_BASIC_STATS;
    status->stx_mode = static_cast<decltype(status->stx_mode)>(old.st_mode);
    status->stx_nlink = static_cast<decltype(status->stx_nlink)>(old.st_nlink);
    status->stx_uid = old.st_uid;
    status->stx_gid = old.st_gid;
    status->stx_ino = static_cast<decltype(status->stx_ino)>(old.st_ino);
    status->stx_size = static_cast<decltype(status->stx_size)>(old.st_size);
    status->stx_blocks = static_cast<decltype(status->stx_blocks)>(old.st_blocks);
    status->stx_blksize = static_cast<decltype(status->stx_blksize)>(old.st_blksize);
    auto time = [](const struct timespec &t) {
        struct statx_timestamp stamp = {};
        stamp.tv_sec = t.tv_sec;
        stamp.tv_nsec = static_cast<decltype(stamp.tv_nsec)>(t.tv_nsec);
        return stamp;
    };
    status->stx_atime = time(old.st_atim);
    status->stx_mtime = time(old.st_mtim);
    status->stx_ctime = time(old.st_ctim);
    return 0;
}

// When the flag is refused, the new name is first claimed by a call that fails if it exists, and
// only then is the entry moved.
int RenameNotReplacingAt(int fromFd, const char *from, int toFd, const char *to) {
    if (SystemCalls().renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0) return 0;
    if (!NoSuchRenameFlag(errno)) return -1;
    struct stat status;
    if (SystemCalls().fstatat(fromFd, from, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    const bool isFolder = S_ISDIR(status.st_mode);
    if (isFolder) {
        // An empty folder claims the name, because a folder can be renamed over an empty one.
        if (SystemCalls().mkdirat(toFd, to, 0700) != 0) return -1;
    } else {
        // Without AT_SYMLINK_FOLLOW a symbolic link is itself linked, not its target.
        if (SystemCalls().linkat(fromFd, from, toFd, to, 0) == 0) {
            if (SystemCalls().unlinkat(fromFd, from, 0) == 0) return 0;
            ErrnoKeeper keep;
            SystemCalls().unlinkat(toFd, to, 0);
            return -1;
        }
        // These mean that no hard link can be made here, so a placeholder is tried; a taken name
        // (EEXIST) ends the call.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return -1;
        int placeholder = SystemCalls().openat(toFd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (placeholder < 0) return -1;
        SystemCalls().close(placeholder);
    }
    if (SystemCalls().renameat2(fromFd, from, toFd, to, 0) == 0) return 0;
    ErrnoKeeper keep;
    // Takes the placeholder back; a folder needs AT_REMOVEDIR, which fails if something was put in
    // it meanwhile.
    SystemCalls().unlinkat(toFd, to, isFolder ? AT_REMOVEDIR : 0);
    return -1;
}

} // namespace florrim::posix
