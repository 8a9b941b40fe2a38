// Finding an entry of a folder by its name without regard to ASCII letter case.
#include "platform/posix/letter_case.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>

#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
    int fd = SystemCalls().openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != EACCES) return -1;
        errno = ENOENT;
        return 0;
    }
    DIR *folder = SystemCalls().fdopendir(fd);
    if (folder == nullptr) {
        int saved = errno;
        SystemCalls().close(fd);
        errno = saved;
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
    memcpy(name, best, length + 1);
    return 1;
}

} // namespace florrim::posix
