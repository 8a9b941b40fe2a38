// Turning a Windows-form path into the POSIX path it names.
#ifndef FLORRIM_PLATFORM_POSIX_PATHS_H
#define FLORRIM_PLATFORM_POSIX_PATHS_H

#include <limits.h>
#include <stddef.h>

#include "platform/win32api.h"

namespace florrim::posix {

// An absolute, normalised POSIX path: pieces joined by '/', no '.' or '..'
// pieces, no trailing '/' except for the root itself.
struct ResolvedPath {
    char text[PATH_MAX];
    size_t length = 0;
    // The Windows path ended with a separator (X:\ included).
    bool trailingSeparator = false;
    // The last piece holds '*' or '?' (only where wildcards were allowed).
    bool hasWildcards = false;

    // The last piece; empty for the root.
    const char *Name() const;
    // The last piece lies in the drive's root (X:\name).
    bool InDriveRoot() const;
    // The folder that holds the last piece, into `folder`; the root for the root.
    void Parent(char (&folder)[PATH_MAX]) const;
};

enum class Wildcards { kRefuse, kInLastPiece };

// Resolves `windowsPath`. X:\a\b (any drive letter) names /a/b; \ and / both
// separate; a path without a drive, or a drive without a separator after it, is
// relative to the current folder. Repeated separators collapse and '.' and '..'
// resolve by text, '..' at the root staying there, as Windows does before it
// looks at the disk. UNC and device paths (\\server\share, \\?\, \\.\) name
// nothing. Each piece loses its trailing dots and spaces, as Windows drops
// them ("a. " names "a"; a piece of dots and spaces only names nothing and
// goes, '.' and '..' keeping their meaning). Where wildcards are allowed, the
// last piece may hold '*', '?' and the DOS wildcards '<', '>' and '"' (see
// wildcard.h); elsewhere those are invalid names. On failure sets the last
// error and answers false.
bool ResolvePath(const char *windowsPath, ResolvedPath *resolved, Wildcards wildcards = Wildcards::kRefuse);

// The error for a path that names nothing: ERROR_FILE_NOT_FOUND when its folder
// exists, ERROR_PATH_NOT_FOUND otherwise, as Windows tells them apart.
DWORD MissingError(const ResolvedPath &path);

// Whether an entry of this name is hidden (it begins with a dot, and is not one of the dot entries).
bool IsHiddenName(const char *name);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_PATHS_H
