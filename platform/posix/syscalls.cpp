// The system-call table: the real calls, and the table in use that tests may change.
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace florrim::posix {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealStat(const char* path, struct stat* status) { return ::stat(path, status); }
int RealLstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int RealFstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int RealFstatat(int dirFd, const char* name, struct stat* status, int flags) {
    return ::fstatat(dirFd, name, status, flags);
}
int RealStatx(int dirFd, const char* name, int flags, unsigned int mask, struct statx* status) {
    return ::statx(dirFd, name, flags, mask, status);
}
int RealStatvfs(const char* path, struct statvfs* status) { return ::statvfs(path, status); }
int RealSetfl(int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); }

constexpr SystemCallTable kReal = {
    RealOpen,     ::close,  ::read,      ::write,    ::lseek,     RealFstat,
    RealStat,     RealLstat, RealFstatat, RealStatx, RealStatvfs, ::flock,
    ::ftruncate,  ::fsync,  ::fchmod,    ::chmod,    ::futimens,  RealSetfl,
    ::mkdir,      ::rmdir,  ::unlink,    ::rename,   ::renameat2, ::link,
    ::copy_file_range, ::fdopendir, ::readdir, ::closedir, ::getcwd,
    ::readlink,
};

SystemCallTable inUse = kReal;

}  // namespace

SystemCallTable& SystemCalls() { return inUse; }

const SystemCallTable& DefaultSystemCalls() { return kReal; }

}  // namespace florrim::posix
