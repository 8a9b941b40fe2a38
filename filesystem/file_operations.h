// Whole-file operations: making a new empty file, copying a file, and replacing a file's contents in one step.
//
// None of them reports to the host; the calling tag chooses the message from
// the answer. Any of them may raise QUIBObject::MemoryAllocationFailure except
// CopyToFile, which answers false instead.
#ifndef FLORRIM_FILESYSTEM_FILE_OPERATIONS_H
#define FLORRIM_FILESYSTEM_FILE_OPERATIONS_H

#include <cstdint>

#include "filesystem/file_specification.h"
#include "foundation/string.h"

namespace florrim::filesystem {

// The outcome of ReplaceFileContents.
enum class ReplaceContentsOutcome : uint32_t {
    Replaced,       // the file now holds exactly the new text, on stable storage
    TargetReadOnly, // the file exists and is read-only; nothing was written
    NotCreated,     // the temporary file (or a folder on the path) could not be made, the file did
                    // not exist and the last step that would make it failed, or a link leads nowhere
    NotWritten,     // the text could not be written completely and flushed (a short write, a full disk)
    NotReplaced,    // the final replace was refused: the target is a folder, is held open, ...
};

// Makes a new empty file, first making every missing folder on its path.
// False when the file already exists (it is left untouched) or anything
// fails; folders made before a failure stay. Throws
// QUIBFileSystemItem::IsNotAFolder when the text before the last backslash
// names an existing file. A path without a backslash names a file in the
// current folder, and no folder is made for it.
bool CreateNewFile(const QUIBFileSpecification &file);

// Copies the source file to the target path, which must not exist. False when
// the source does not exist, the two paths are equal ignoring ASCII case (the
// platform is not asked), the target exists, or the copy fails. The target's
// folder is not made.
bool CopyToFile(const QUIBFileSpecification &source, const QUIBFileSpecification &target);

// Gives the file exactly the bytes of text, never losing the old contents:
// the text is written completely to a fresh hidden temporary file in the
// file's folder and flushed to stable storage, and that file then replaces the
// file in one step, written through to the disk, so that a power loss leaves
// the old file or the new one, never an empty or partial one. The old file is
// touched only by that last step, so on every answer but Replaced it is as it
// was, and no temporary file is left behind. One exception: when the disk
// fails while the replace itself is written through, NotReplaced comes with
// the new text already in place, since that replace cannot be undone and may
// not survive a crash. The file put in place is not hidden and is not
// read-only. A file that does not exist is made, with every missing folder on
// its path (those folders stay even when a later step fails). Throws
// QUIBFileSystemItem::IsNotAFolder when the text before the last backslash
// names an existing file.
//
// A link to a file is written through: the file it leads to (opened as every
// open does, so within the confinement root where one is set) is replaced and
// the link stays; a link whose target is missing or cannot be opened answers
// NotCreated and is left as it is. A replace held up by another handle on the
// file waits for it, up to the sharing wait. The temporary takes the first
// free one of a fixed set of names, and before making it the call removes
// the temporaries under those names that killed or crashed writers left in
// the folder (not written for a while, and not held open by anyone).
ReplaceContentsOutcome ReplaceFileContents(const QUIBFileSpecification &file, const QUIBString &text);

} // namespace florrim::filesystem

#endif
