// The table through which the POSIX layer makes every system call, so that tests can replace one.
//
// The layer never calls the C library's file functions directly: it calls
// SystemCalls().openat, SystemCalls().write and so on. A test replaces an entry
// for a while to inject a fault, for example making the third write fail with
// ENOSPC or every rename fail with EXDEV, and checks that the layer reports a
// failure and leaves nothing half done:
//
//     static int calls = 0;
//     florrim::posix::SystemCallOverride<decltype(florrim::posix::SystemCallTable::write)> fail(
//         &florrim::posix::SystemCalls().write,
//         [](int fd, const void* bytes, size_t count) -> ssize_t {
//             if (++calls == 3) { errno = ENOSPC; return -1; }
//             return florrim::posix::DefaultSystemCalls().write(fd, bytes, count);
//         });
//
// Replace entries only while no other thread is inside the layer. Every entry
// keeps errno as the real call does.
#ifndef FLORRIM_PLATFORM_POSIX_SYSCALLS_H
#define FLORRIM_PLATFORM_POSIX_SYSCALLS_H

#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/vfs.h>

namespace florrim::posix {

struct SystemCallTable {
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *bytes, size_t count);
    ssize_t (*write)(int fd, const void *bytes, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat *status);
    int (*fstatat)(int dirFd, const char *name, struct stat *status, int flags);
    // Birth time where the kernel and the file system keep it.
    int (*statx)(int dirFd, const char *name, int flags, unsigned int mask, struct statx *status);
    // fcntl(fd, command, lock) with an open-file-description lock command
    // (F_OFD_SETLK, F_OFD_GETLK) only.
    int (*ofdlock)(int fd, int command, struct flock *lock);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    // fchmodat() without flags: a final link is followed.
    int (*fchmodat)(int dirFd, const char *name, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);
    // fcntl(fd, F_SETFL, flags) only.
    int (*setfl)(int fd, int flags);
    int (*renameat2)(int fromDirFd, const char *from, int toDirFd, const char *to, unsigned int flags);
    ssize_t (*copy_file_range)(int fromFd, off64_t *fromOffset, int toFd, off64_t *toOffset, size_t count,
                               unsigned int flags);
    DIR *(*fdopendir)(int fd);
    struct dirent *(*readdir)(DIR *folder);
    int (*closedir)(DIR *folder);
    char *(*getcwd)(char *buffer, size_t size);

    // A name is always taken relative to a folder's descriptor (by these, and
    // by fstatat, statx, fchmodat and renameat2 above): the folder found
    // beneath the confinement root, or AT_FDCWD with the whole path when paths
    // are not confined, so that both go through the same entries.
    int (*openat)(int dirFd, const char *name, int flags, mode_t mode);
    // The openat2 system call with `resolve` as its RESOLVE_* flags; -1 with
    // ENOSYS where the kernel has none.
    int (*openat2)(int dirFd, const char *name, int flags, mode_t mode, unsigned long long resolve);
    int (*mkdirat)(int dirFd, const char *name, mode_t mode);
    int (*unlinkat)(int dirFd, const char *name, int flags);
    int (*linkat)(int fromDirFd, const char *from, int toDirFd, const char *to, int flags);
    // Also the path of an open descriptor, through /proc/self/fd.
    ssize_t (*readlinkat)(int dirFd, const char *name, char *target, size_t size);
    int (*fstatvfs)(int fd, struct statvfs *status);
    // The kind of file system a descriptor is on (f_type).
    int (*fstatfs)(int fd, struct statfs *status);
};

// The table in use. Entries may be replaced; see SystemCallOverride.
SystemCallTable &SystemCalls();

// The real calls, to restore an entry or to forward to from a replacement.
const SystemCallTable &DefaultSystemCalls();

// Replaces one entry of the table for the lifetime of the object.
template <typename Entry> class SystemCallOverride {
public:
    SystemCallOverride(Entry *slot, Entry replacement) : slot_(slot), saved_(*slot) { *slot_ = replacement; }
    ~SystemCallOverride() { *slot_ = saved_; }
    SystemCallOverride(const SystemCallOverride &) = delete;
    SystemCallOverride &operator=(const SystemCallOverride &) = delete;

private:
    Entry *slot_;
    Entry saved_;
};

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_SYSCALLS_H
