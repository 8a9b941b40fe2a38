// Finding an entry of a folder by its name without regard to ASCII letter case.
#include "platform/posix/letter_case.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/call_helpers.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The last names this thread found by letter case. One lookup of a page often
// asks its folder several times for the same name; a folder's entries do not
// change without its modification time changing, and the name found is looked
// at again before it is used.
struct FoundName {
    bool used = false;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {0, 0};
    char asked[NAME_MAX + 1] = "";
    char found[NAME_MAX + 1] = "";
};
constexpr unsigned kRecentNames = 4;
thread_local FoundName recentNames[kRecentNames];
thread_local unsigned nextRecentName = 0;

bool SameFolderState(const FoundName &recent, const struct stat &folder) {
    return recent.used && recent.device == folder.st_dev && recent.inode == folder.st_ino &&
           recent.modified.tv_sec == folder.st_mtim.tv_sec && recent.modified.tv_nsec == folder.st_mtim.tv_nsec;
}

// A name found before in this very state of the folder, still there.
bool FoundBefore(int folderFd, const struct stat &folder, char *name) {
    for (const FoundName &recent : recentNames) {
        if (!SameFolderState(recent, folder) || strcmp(recent.asked, name) != 0) continue;
        struct stat entry;
        if (SystemCalls().fstatat(folderFd, recent.found, &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
        memcpy(name, recent.found, strlen(recent.found) + 1);
        return true;
    }
    return false;
}

void Remember(const struct stat &folder, const char *asked, const char *found) {
    FoundName &slot = recentNames[nextRecentName++ % kRecentNames];
    slot.used = true;
    slot.device = folder.st_dev;
    slot.inode = folder.st_ino;
    slot.modified = folder.st_mtim;
    memcpy(slot.asked, asked, strlen(asked) + 1);
    memcpy(slot.found, found, strlen(found) + 1);
}

} // namespace

bool EqualIgnoringCase(const char *a, const char *b) {
    for (size_t i = 0;; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
        if (a[i] == '\0') return true;
    }
}

int FindIgnoringCase(int folderFd, char *name) {
    size_t length = strlen(name);
    char best[NAME_MAX + 1];
    if (length > NAME_MAX) {
        errno = ENOENT;
        return 0;
    }
    // Taken before the folder is read, so that a change made while it is read is not remembered as its state.
    struct stat state;
    bool stateKnown = SystemCalls().fstat(folderFd, &state) == 0;
    if (stateKnown && FoundBefore(folderFd, state, name)) return 1;
    int fd = SystemCalls().openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != EACCES) return -1;
        errno = ENOENT;
        return 0;
    }
    DIR *folder = SystemCalls().fdopendir(fd);
    if (folder == nullptr) {
        ErrnoKeeper keep;
        SystemCalls().close(fd);
        return -1;
    }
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
    if (stateKnown) Remember(state, name, best);
    memcpy(name, best, length + 1);
    return 1;
}

} // namespace florrim::posix
