// Whether a folder is the process's current folder or holds it.
//
// Windows keeps the current folder open without sharing deletion, so that
// folder cannot be removed or renamed, and a folder that holds it cannot be
// moved while it is open beneath; the layer refuses the same with
// ERROR_SHARING_VIOLATION.
#ifndef FLORRIM_PLATFORM_POSIX_CURRENT_FOLDER_H
#define FLORRIM_PLATFORM_POSIX_CURRENT_FOLDER_H

#include <sys/stat.h>

namespace florrim::posix {

// Whether the folder `folder` describes is the current folder or one of the
// folders above it. False when the current folder cannot be looked at (it was
// removed, or a folder above it may not be read): nothing is refused on a guess.
bool HoldsCurrentFolder(const struct stat &folder);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_CURRENT_FOLDER_H
