// Whether a file lives on a file system that other machines change too (network and FUSE mounts).
//
// On such a mount the kernel keeps a file's size and a folder's times from
// the server for a while, so another machine's change may not show yet; a
// lock, though, is asked of the server each time. The layer asks again where
// a cached answer would be wrong: the size an append starts from, and whether
// a name in other letter case is missing.
#ifndef FLORRIM_PLATFORM_POSIX_SHARED_FILE_SYSTEM_H
#define FLORRIM_PLATFORM_POSIX_SHARED_FILE_SYSTEM_H

namespace florrim::posix {

// True for FUSE (which a distributed file system's client often is), NFS,
// SMB/CIFS and the other network and cluster file systems; false for a local
// one, and when the kind cannot be told.
bool OnSharedFileSystem(int fd);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_SHARED_FILE_SYSTEM_H
