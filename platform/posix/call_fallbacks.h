// What the layer does where the kernel or a file system lacks a call, or a flag of one.
#ifndef FLORRIM_PLATFORM_POSIX_CALL_FALLBACKS_H
#define FLORRIM_PLATFORM_POSIX_CALL_FALLBACKS_H

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace florrim::posix {

// statx(), or where the kernel has none (or a sandbox refuses it) fstatat(),
// which knows no birth time: the answer's mask then leaves STATX_BTIME out, as
// a file system that keeps none does. 0, or -1 with errno set.
int StatxOrStat(int dirFd, const char *name, int flags, unsigned int mask, struct statx *status);

// Whether renameat2() answered that this kernel or file system has no such flag
// (FUSE file systems answer EINVAL for RENAME_NOREPLACE).
inline bool NoSuchRenameFlag(int error) { return error == EINVAL || error == ENOSYS; }

// Whether the file system of `device` answered before that it has no
// RENAME_NOREPLACE (through the renameat2 of the table in use now), so that a
// move there need not ask again: on FUSE every refusal is a trip to the file
// system's daemon. Remembered per file system, as one may have the flag and
// another not; a stale memory (a device number used again) costs a fallback
// that gives the same answer.
bool KnownWithoutNoReplace(dev_t device);
void NoteWithoutNoReplace(dev_t device);

// renameat2() with RENAME_NOREPLACE from `from` in the folder open as `fromFd`
// to `to` in the folder open as `toFd`. Where the flag is missing, the new name
// is claimed first (a hard link to a file, which then loses its old name; an
// empty placeholder that the rename then replaces), so a name that appears
// meanwhile is never replaced. 0, or -1 with errno set (EEXIST: the name is taken).
int RenameNotReplacingAt(int fromFd, const char *from, int toFd, const char *to);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_CALL_FALLBACKS_H
