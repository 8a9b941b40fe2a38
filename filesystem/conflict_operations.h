// What copy and move do when their target exists: replace a file in one step, or find the first free name beside it.
//
// None of them reports to the host; the calling tag chooses the message from
// the answer. Any of them may raise QUIBObject::MemoryAllocationFailure.
#ifndef FLORRIM_FILESYSTEM_CONFLICT_OPERATIONS_H
#define FLORRIM_FILESYSTEM_CONFLICT_OPERATIONS_H

#include <cstdint>

#include "filesystem/file_specification.h"
#include "filesystem/item.h"
#include "foundation/string.h"

namespace florrim::filesystem {

enum class ReplaceOutcome : uint32_t {
    Replaced,       // the target now is the new file
    TargetReadOnly, // the target is read-only; nothing changed
    NotCopied,      // copy only: the source could not be copied beside the target; nothing changed
    NotReplaced,    // the platform refused the replace (the target is open, a folder, on another drive ...); nothing
                    // changed
};

// Copies source over the existing file target without ever removing the
// target first: the copy is made completely in a fresh temporary file beside
// the target (a dot name, so hidden on POSIX), which then takes the target's
// place in one step. On every answer but Replaced no temporary is left.
ReplaceOutcome CopyReplacingFile(const QUIBFileSpecification &source, const QUIBFileSpecification &target);

// Moves the file item onto the existing file target in one step. A move to
// another drive is refused (NotReplaced) rather than done as a copy over the
// target, which would not be one step.
ReplaceOutcome MoveReplacingFile(const QUIBFileSystemItem &item, const QUIBFileSystemItem &target);

// The first of "name (2).ext", "name (3).ext", ... (the extension being the
// text from the last dot of the name, unless that dot is its first byte; a
// folder's whole name is kept) that names nothing in the target's folder.
// False when none of the first kUniqueNameAttempts is free.
constexpr uint32_t kUniqueNameAttempts = 9999;
bool FirstFreeSibling(const QUIBFileSystemItem &target, bool isFolder, QUIBFileSystemItem &free);

} // namespace florrim::filesystem

#endif
