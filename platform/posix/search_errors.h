// The errors a search gives when its folder cannot be listed, as Windows tells them apart.
#ifndef FLORRIM_PLATFORM_POSIX_SEARCH_ERRORS_H
#define FLORRIM_PLATFORM_POSIX_SEARCH_ERRORS_H

#include "platform/posix/paths.h"
#include "platform/win32api.h"

namespace florrim::posix {

// A search of "X\" (a trailing separator) names no entry: ERROR_FILE_NOT_FOUND
// when X is a folder or a file, ERROR_PATH_NOT_FOUND when X is missing.
DWORD TrailingSeparatorError(const ResolvedPath &path);

// The folder of the pattern `path` could not be opened with `errnum`:
// ERROR_DIRECTORY when that folder is a file, ERROR_PATH_NOT_FOUND when it
// (or a folder on the way) is missing.
DWORD SearchFolderError(const ResolvedPath &path, int errnum);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_SEARCH_ERRORS_H
