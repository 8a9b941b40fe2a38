// The status query: what the platform says about the one entry a path names, raw attributes included.
//
// Items use it for IsAFile, IsAFolder, Size and Date; folder deletion uses the
// raw attributes to tell a link from what it leads to. It never throws and
// keeps no error code.
#ifndef FLORRIM_FILESYSTEM_STATUS_QUERY_H
#define FLORRIM_FILESYSTEM_STATUS_QUERY_H

#include <cstdint>

#include "foundation/string.h"

namespace florrim::filesystem {

struct ItemStatus {
    uint32_t attributes = 0;   // the entry's Win32 FILE_ATTRIBUTE_ bits as the platform gave them
    uint64_t size = 0;         // bytes, all 64 bits
    uint64_t creationTime = 0; // file times: 100-nanosecond units since 1601-01-01 UTC
    uint64_t lastWriteTime = 0;
    uint64_t lastAccessTime = 0;

    bool IsFolder() const { return (attributes & 0x10u) != 0; } // FILE_ATTRIBUTE_DIRECTORY
    // A symbolic link or junction: FILE_ATTRIBUTE_REPARSE_POINT. IsFolder() as
    // well when it leads to a folder. Its attributes and times are the link's own.
    bool IsLink() const { return (attributes & 0x400u) != 0; }
};

// Asks about the entry the path names, the path used as it is (a trailing
// backslash finds nothing). False when the path holds * or ?, or the entry
// cannot be found. A drive root (X:\ or X:/) is a folder without a lookup:
// its size is the number of bytes in use on its volume, its times are zero,
// and the query fails when the volume cannot be asked.
bool QueryItemStatus(const QUIBString &path, ItemStatus &status);

} // namespace florrim::filesystem

#endif
