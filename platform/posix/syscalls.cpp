// The system-call table: the real calls, and the table in use that tests may change.
#include "platform/posix/syscalls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <type_traits>

#include "platform/posix/errors.h"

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
int RealFstatfs(int fd, struct statfs *status) { return ::fstatfs(fd, status); }
int RealOfdLock(int fd, int command, struct flock *lock) { return ::fcntl(fd, command, lock); }

// The first path among a call's arguments; "" for a call that takes none.
inline const char *PathAmong() { return ""; }
template <typename First, typename... Rest> const char *PathAmong(First first, Rest... rest) {
    if constexpr (std::is_same_v<First, const char *>) {
        return first;
    } else {
        return PathAmong(rest...);
    }
}

// A call's answer, noted in the thread's record when it is a failure (-1, or
// no pointer); errno stays the call's.
template <typename Result, typename... Arguments>
Result Noted(const char *name, Result result, Arguments... arguments) {
    bool failed;
    if constexpr (std::is_pointer_v<Result>) {
        failed = result == nullptr;
    } else {
        failed = result == -1;
    }
    if (failed) NoteFailedCall(name, errno, PathAmong(arguments...));
    return result;
}

// The real call `call`, noting its failures under `name`.
#define FLORRIM_NOTED(name, call) [](auto... arguments) { return Noted(name, call(arguments...), arguments...); }

constexpr SystemCallTable kReal = {
    FLORRIM_NOTED("close", ::close),
    FLORRIM_NOTED("read", ::read),
    FLORRIM_NOTED("write", ::write),
    FLORRIM_NOTED("lseek", ::lseek),
    FLORRIM_NOTED("fstat", RealFstat),
    FLORRIM_NOTED("fstatat", RealFstatat),
    FLORRIM_NOTED("statx", RealStatx),
    FLORRIM_NOTED("fcntl", RealOfdLock),
    FLORRIM_NOTED("ftruncate", ::ftruncate),
    FLORRIM_NOTED("fsync", ::fsync),
    FLORRIM_NOTED("fchmod", ::fchmod),
    FLORRIM_NOTED("fchmodat", RealFchmodat),
    FLORRIM_NOTED("futimens", ::futimens),
    FLORRIM_NOTED("fcntl", RealSetfl),
    FLORRIM_NOTED("renameat2", ::renameat2),
    FLORRIM_NOTED("copy_file_range", ::copy_file_range),
    FLORRIM_NOTED("fdopendir", ::fdopendir),
    // The end of a folder is no failure, and readdir says it the way it says one.
    ::readdir,
    FLORRIM_NOTED("closedir", ::closedir),
    FLORRIM_NOTED("getcwd", ::getcwd),
    FLORRIM_NOTED("openat", RealOpenat),
    FLORRIM_NOTED("openat2", RealOpenat2),
    FLORRIM_NOTED("mkdirat", ::mkdirat),
    FLORRIM_NOTED("unlinkat", ::unlinkat),
    FLORRIM_NOTED("linkat", ::linkat),
    FLORRIM_NOTED("readlinkat", ::readlinkat),
    FLORRIM_NOTED("fstatvfs", RealFstatvfs),
    FLORRIM_NOTED("fstatfs", RealFstatfs),
};

#undef FLORRIM_NOTED

SystemCallTable inUse = kReal;

} // namespace

SystemCallTable &SystemCalls() { return inUse; }

const SystemCallTable &DefaultSystemCalls() { return kReal; }

} // namespace florrim::posix
