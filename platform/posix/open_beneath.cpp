// Opening a path beneath the root: openat2 with RESOLVE_BENEATH, or the layer's own walk where the kernel has none.
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/beneath.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;
// Folders deeper than this on one walk fail with ENAMETOOLONG; paths are far shorter.
constexpr int kMaxDepth = 512;
// openat2 answers EAGAIN when a rename raced with a '..'; it is asked again, then the walk takes over.
constexpr int kBeneathAttempts = 8;

int Failed(int error) {
    errno = error;
    return -1;
}

// A way out is refused as access is.
int Escaped() { return errno == EXDEV ? Failed(EACCES) : -1; }

// What the walk for kernels without openat2 holds: what is left to walk
// (a link's target is put in front of it) and the folders entered, each open.
struct WalkState {
    explicit WalkState(const ConfinementRoot &root) : root(root) {}

    const ConfinementRoot &root;
    char pending[PATH_MAX];
    size_t at = 0;
    int stack[kMaxDepth];
    int depth = 0;
    int links = 0;

    int Current() const { return depth == 0 ? root.fd : stack[depth - 1]; }
    void CloseAll() {
        while (depth > 0)
            SystemCalls().close(stack[--depth]);
    }
    // Ends the walk with `result`, closing the folders entered; errno stays that of the result.
    int Finish(int result) {
        ErrnoKeeper keep;
        CloseAll();
        return result;
    }
};

// Takes the next piece of what is left to walk into `piece`. 1 with a piece,
// 0 when nothing is left, -1 (ENAMETOOLONG) when the piece is too long.
int NextPiece(WalkState &walk, char (&piece)[NAME_MAX + 1], bool &isLast) {
    const char *pending = walk.pending;
    size_t at = walk.at;
    while (pending[at] == '/')
        ++at;
    walk.at = at;
    if (pending[at] == '\0') return 0;
    size_t end = at;
    while (pending[end] != '\0' && pending[end] != '/')
        ++end;
    size_t next = end;
    while (pending[next] == '/')
        ++next;
    isLast = pending[next] == '\0';
    if (end - at > NAME_MAX) return Failed(ENAMETOOLONG);
    memcpy(piece, pending + at, end - at);
    piece[end - at] = '\0';
    walk.at = next;
    return 1;
}

// Puts the target of the link `piece` (in the current folder) in front of
// what is left to walk. 0, or -1 with errno set.
int FollowLink(WalkState &walk, const char *piece) {
    if (++walk.links > kMaxLinks) return Failed(ELOOP);
    const ConfinementRoot &root = walk.root;
    char target[PATH_MAX];
    ssize_t got = SystemCalls().readlinkat(walk.Current(), piece, target, sizeof target);
    if (got < 0) return -1;
    if (static_cast<size_t>(got) >= sizeof target) return Failed(ENAMETOOLONG);
    if (got == 0) return Failed(ENOENT);
    target[got] = '\0';
    size_t skip = 0;
    if (target[0] == '/') {
        // An absolute link is followed only when it names a place under
        // the root; the rest of it is walked from the root again.
        if (root.length > 1 && (strncmp(target, root.text, root.length) != 0 ||
                                (target[root.length] != '\0' && target[root.length] != '/'))) {
            return Failed(EACCES);
        }
        skip = root.length > 1 ? root.length : 0;
        walk.CloseAll();
    }
    got -= static_cast<ssize_t>(skip);
    memmove(target, target + skip, static_cast<size_t>(got) + 1);
    char *pending = walk.pending;
    size_t rest = strlen(pending + walk.at);
    if (static_cast<size_t>(got) + 1 + rest + 1 > sizeof walk.pending) return Failed(ENAMETOOLONG);
    memmove(pending + got + 1, pending + walk.at, rest + 1);
    memcpy(pending, target, static_cast<size_t>(got));
    pending[got] = '/';
    walk.at = 0;
    return 0;
}

// The walk for kernels without openat2: piece by piece from the root, each
// looked at before it is entered.
int Walk(const ConfinementRoot &root, const char *relative, int flags, mode_t mode, bool followLast) {
    WalkState walk(root);
    size_t length = strlen(relative);
    if (length >= sizeof walk.pending) return Failed(ENAMETOOLONG);
    memcpy(walk.pending, relative, length + 1);
    for (;;) {
        char piece[NAME_MAX + 1];
        bool isLast = false;
        const int taken = NextPiece(walk, piece, isLast);
        if (taken < 0) return walk.Finish(-1);
        if (taken == 0) {
            // Nothing named after the last folder ("a/.." or a link to "."): that folder is the answer.
            return walk.Finish(SystemCalls().openat(walk.Current(), ".", flags | O_CLOEXEC, mode));
        }
        if (strcmp(piece, ".") == 0) continue;
        if (strcmp(piece, "..") == 0) {
            if (walk.depth == 0) return walk.Finish(Failed(EACCES));
            SystemCalls().close(walk.stack[--walk.depth]);
            continue;
        }
        if (isLast && !followLast) {
            return walk.Finish(SystemCalls().openat(walk.Current(), piece, flags | O_NOFOLLOW | O_CLOEXEC, mode));
        }
        int fd = SystemCalls().openat(walk.Current(), piece, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) {
            if (isLast && errno == ENOENT && (flags & O_CREAT) != 0) {
                return walk.Finish(SystemCalls().openat(walk.Current(), piece, flags | O_NOFOLLOW | O_CLOEXEC, mode));
            }
            return walk.Finish(-1);
        }
        struct stat status;
        if (SystemCalls().fstat(fd, &status) != 0) {
            ErrnoKeeper keep;
            SystemCalls().close(fd);
            return walk.Finish(Failed(keep.kept()));
        }
        if (S_ISLNK(status.st_mode)) {
            SystemCalls().close(fd);
            if (FollowLink(walk, piece) != 0) return walk.Finish(-1);
            continue;
        }
        if (isLast) {
            SystemCalls().close(fd);
            // What was looked at is no link; should it have become one since, O_NOFOLLOW refuses it.
            return walk.Finish(SystemCalls().openat(walk.Current(), piece, flags | O_NOFOLLOW | O_CLOEXEC, mode));
        }
        if (!S_ISDIR(status.st_mode)) {
            SystemCalls().close(fd);
            return walk.Finish(Failed(ENOTDIR));
        }
        if (walk.depth == kMaxDepth) {
            SystemCalls().close(fd);
            return walk.Finish(Failed(ENAMETOOLONG));
        }
        walk.stack[walk.depth++] = fd;
    }
}

} // namespace

int OpenBeneath(const ConfinementRoot &root, const char *relative, int flags, mode_t mode, bool followLast) {
    int rootFd = root.fd;
    if (rootFd < 0) return Failed(EACCES);
    if (relative[0] == '\0') relative = ".";
    int all = flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW);
    for (int attempt = 0; attempt < kBeneathAttempts; ++attempt) {
        int fd = SystemCalls().openat2(rootFd, relative, all, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
        if (fd >= 0) return fd;
        if (errno == EAGAIN) continue;
        // No openat2 here (or one that a sandbox forbids): walk instead. The
        // walk also judges what openat2 refuses outright, an absolute link,
        // which may name a place under the root.
        if (errno == ENOSYS || errno == EPERM || errno == EXDEV) break;
        return -1;
    }
    int fd = Walk(root, relative, flags, mode, followLast);
    return fd >= 0 ? fd : Escaped();
}

int StatBeneath(const char *relative, struct stat *status) {
    const ConfinementRoot *root = CurrentConfinementRoot();
    if (root == nullptr) return Failed(EINVAL);
    int fd = OpenBeneath(*root, relative, O_PATH, 0, true);
    if (fd < 0) return -1;
    int result = SystemCalls().fstat(fd, status);
    ErrnoKeeper keep;
    SystemCalls().close(fd);
    return result;
}

} // namespace florrim::posix
