// CopyFolderTree: a folder copied with everything in it to a path that must not exist, or nothing left behind.
//
// What a caller needs to know:
//  - Files are copied with CopyToFile (their modification time and read-only
//    attribute go with them), folders are made afresh, hidden entries are
//    copied like any other. Links are never followed: each is skipped and
//    counted.
//  - The target must not exist; its parent folder must. A target inside the
//    source is refused before anything is made.
//  - On any failure everything made so far is removed again (read-only copies
//    included) and failedAt names the entry that could not be copied, as a
//    path below the source with '/' between pieces ("" for the target folder
//    itself).
//  - May raise QUIBObject::MemoryAllocationFailure, after removing what it made.
#ifndef FLORRIM_FILESYSTEM_COPY_TREE_H
#define FLORRIM_FILESYSTEM_COPY_TREE_H

#include <cstdint>

#include "filesystem/item.h"
#include "foundation/string.h"

namespace florrim::filesystem {

enum class TreeCopyOutcome : uint32_t {
    Copied,       // the whole tree is at the target (but for the links counted)
    TargetExists, // nothing was made
    IntoItself,   // the target lies inside the source; nothing was made
    TooDeep,      // nothing is left
    Failed,       // an entry could not be copied (failedAt); nothing is left
};

// Folder levels copied below the source; a deeper tree is refused as TooDeep.
constexpr uint32_t kCopyMaxDepth = 32;

TreeCopyOutcome CopyFolderTree(const QUIBFileSystemItem &source, const QUIBFileSystemItem &target,
                               uint32_t &skippedLinks, QUIBString &failedAt);

} // namespace florrim::filesystem

#endif
