// The errors a search gives when its folder cannot be listed.
#include "platform/posix/search_errors.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/beneath.h"
#include "platform/posix/errors.h"

namespace florrim::posix {
namespace {

// stat() of what `path` names, beneath the confinement root where one is set.
int StatOf(const ResolvedPath &path, struct stat *status) {
    Place place;
    place.Find(path);
    return place.Stat(status);
}

} // namespace

DWORD TrailingSeparatorError(const ResolvedPath &path) {
    struct stat status;
    if (StatOf(path, &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

DWORD SearchFolderError(const ResolvedPath &path, int errnum) {
    if (errnum != ENOENT && errnum != ENOTDIR) return Win32ErrorFromErrno(errnum);
    if (errnum == ENOTDIR) {
        ResolvedPath folder;
        char text[PATH_MAX];
        path.Parent(text);
        memcpy(folder.text, text, strlen(text) + 1);
        folder.length = strlen(text);
        struct stat status;
        if (StatOf(folder, &status) == 0 && !S_ISDIR(status.st_mode)) return ERROR_DIRECTORY;
    }
    return ERROR_PATH_NOT_FOUND;
}

} // namespace florrim::posix
