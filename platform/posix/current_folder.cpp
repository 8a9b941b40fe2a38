// Looking up from the current folder for a given folder.
#include "platform/posix/current_folder.h"

#include <limits.h>
#include <string.h>

#include "platform/posix/syscalls.h"

namespace florrim::posix {

bool HoldsCurrentFolder(const struct stat &folder) {
    // "." then "..", "../.." and so on up to the file system's root, whose ".." is itself.
    char path[PATH_MAX] = ".";
    size_t length = 1;
    struct stat below {};
    for (bool first = true;; first = false) {
        struct stat here;
        if (SystemCalls().fstatat(AT_FDCWD, path, &here, 0) != 0) return false;
        if (here.st_dev == folder.st_dev && here.st_ino == folder.st_ino) return true;
        if (!first && here.st_dev == below.st_dev && here.st_ino == below.st_ino) return false;
        below = here;
        if (length + 3 >= sizeof path) return false;
        memcpy(path + length, first ? "." : "/..", first ? 2 : 4);
        length += first ? 1 : 3;
    }
}

} // namespace florrim::posix
