// Whether a file lives on a file system that other machines change too (network and FUSE mounts).
//
// On such a mount the kernel keeps a file's size and a folder's times from
// the server for a while, so another machine's change may not show yet; a
// lock, though, is asked of the server each time. The layer asks again where
// a cached answer would be wrong: the size an append starts from, and whether
// a name in other letter case is missing.
#ifndef FLORRIM_PLATFORM_POSIX_SHARED_FILE_SYSTEM_H
#define FLORRIM_PLATFORM_POSIX_SHARED_FILE_SYSTEM_H

#include <sys/types.h>

namespace florrim::posix {

// True for FUSE (which a distributed file system's client often is), NFS,
// SMB/CIFS and the other network file systems; false for a local one, and
// when the kind cannot be told. `device` is the file's st_dev: a file system
// on a block device is taken as local without asking (network and FUSE
// mounts have none; the cluster file systems that share a disk keep their
// caches coherent between machines), which keeps the common open at one
// system call fewer.
bool OnSharedFileSystem(int fd, dev_t device);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_SHARED_FILE_SYSTEM_H
