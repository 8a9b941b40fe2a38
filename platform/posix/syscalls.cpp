// The system-call table: the real calls, and the table in use that tests may change.
#include "platform/posix/syscalls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace florrim::posix {
namespace {

int RealFstat(int fd, struct stat *status) { return ::fstat(fd, status); }
int RealFstatat(int dirFd, const char *name, struct stat *status, int flags) {
    return ::fstatat(dirFd, name, status, flags);
}
int RealStatx(int dirFd, const char *name, int flags, unsigned int mask, struct statx *status) {
    return ::statx(dirFd, name, flags, mask, status);
}
int RealFchmodat(int dirFd, const char *name, mode_t mode) { return ::fchmodat(dirFd, name, mode, 0); }
int RealSetfl(int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); }
int RealOpenat(int dirFd, const char *name, int flags, mode_t mode) { return ::openat(dirFd, name, flags, mode); }
int RealOpenat2(int dirFd, const char *name, int flags, mode_t mode, unsigned long long resolve) {
#ifdef SYS_openat2
    struct open_how how = {};
    how.flags = static_cast<unsigned long long>(static_cast<unsigned int>(flags));
    // The kernel refuses a mode with flags that create nothing.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, dirFd, name, &how, sizeof how));
#else
    (void)dirFd, (void)name, (void)flags, (void)mode, (void)resolve;
    errno = ENOSYS;
    return -1;
#endif
}
int RealFstatvfs(int fd, struct statvfs *status) { return ::fstatvfs(fd, status); }
int RealOfdLock(int fd, int command, struct flock *lock) { return ::fcntl(fd, command, lock); }

constexpr SystemCallTable kReal = {
    ::close,     ::read,       ::write,      ::lseek,      RealFstat,  RealFstatat, RealStatx,   RealOfdLock,
    ::ftruncate, ::fsync,      ::fchmod,     RealFchmodat, ::futimens, RealSetfl,   ::renameat2, ::copy_file_range,
    ::fdopendir, ::readdir,    ::closedir,   ::getcwd,     RealOpenat, RealOpenat2, ::mkdirat,   ::unlinkat,
    ::linkat,    ::readlinkat, RealFstatvfs,
};

SystemCallTable inUse = kReal;

} // namespace

SystemCallTable &SystemCalls() { return inUse; }

const SystemCallTable &DefaultSystemCalls() { return kReal; }

} // namespace florrim::posix
