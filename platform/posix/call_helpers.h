// The helpers around the POSIX layer's system calls: retry on EINTR, keep errno across clean-up, fail a handle.
#ifndef FLORRIM_PLATFORM_POSIX_CALL_HELPERS_H
#define FLORRIM_PLATFORM_POSIX_CALL_HELPERS_H

#include <errno.h>

#include <type_traits>
#include <utility>

#include "platform/posix/errors.h"
#include "platform/win32api.h"

namespace florrim::posix {

// Makes the call `call(arguments...)` again for as long as it fails with
// EINTR: a signal that arrives while a call waits ends it early, having done
// nothing, and the caller still wants it done. Answers what the last call
// answered, with its errno. Only for calls that answer -1 on failure; not for
// close(), which on Linux has let go of the descriptor even when interrupted.
//
//     if (RetryOnInterrupt(SystemCalls().fsync, fd) != 0) return FailFromErrno();
template <typename Call, typename... Arguments> auto RetryOnInterrupt(Call &&call, Arguments &&...arguments) {
    using Result = decltype(call(arguments...));
    static_assert(std::is_integral_v<Result> && std::is_signed_v<Result>, "a call that answers -1 on failure");
    for (;;) {
        Result result = call(arguments...);
        if (result != -1 || errno != EINTR) return result;
    }
}

// Keeps errno as it was when made and puts it back when it goes, so that the
// clean-up after a failed call (closing a descriptor, removing what was made)
// cannot change the error that the failure reports:
//
//     if (SystemCalls().fstat(fd, &status) != 0) {
//         ErrnoKeeper keep;
//         SystemCalls().close(fd);
//         return -1; // with fstat's errno
//     }
class ErrnoKeeper {
public:
    ErrnoKeeper() : kept_(errno) {}
    ~ErrnoKeeper() { errno = kept_; }
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

    // The errno that will be put back.
    int kept() const { return kept_; }

private:
    int kept_;
};

// Sets the given last error and answers INVALID_HANDLE_VALUE, for the
// functions that answer a handle: "return FailHandle(ERROR_…);".
inline HANDLE FailHandle(DWORD error) {
    Fail(error);
    return INVALID_HANDLE_VALUE;
}

// Sets the last error from errno and answers INVALID_HANDLE_VALUE.
inline HANDLE FailHandleFromErrno() {
    FailFromErrno();
    return INVALID_HANDLE_VALUE;
}

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_CALL_HELPERS_H
