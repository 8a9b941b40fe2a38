// The POSIX layer's helpers around a system call: the retry on EINTR, errno kept across clean-up, a failed handle.
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/call_helpers.h"
#include "tests/platform/platform_test.h"

namespace florrim::test {
namespace {

using florrim::posix::ErrnoKeeper;
using florrim::posix::FailHandle;
using florrim::posix::FailHandleFromErrno;
using florrim::posix::RetryOnInterrupt;

// A call that fails with each errno of `errors` in turn, then answers `last`.
struct ScriptedCall {
    std::vector<int> errors;
    long last;
    // Counts every call, the failing ones and the final one, and serves as the index of the next
    // errno in `errors`.
    int calls = 0;
    long operator()() {
        if (static_cast<size_t>(calls) < errors.size()) {
            errno = errors[calls++];
            return -1;
        }
        ++calls;
        // Clears the EINTR of earlier calls, so that a finished row can expect an errno of 0.
        errno = 0;
        return last;
    }
};

TEST(RetryOnInterrupt, CallsAgainOnlyWhileInterrupted) {
    struct {
        const char *name;
        std::vector<int> errors;
        long last;
        long answer;
        int calls;
        int finalErrno;
    } cases[] = {
        {"done at once", {}, 7, 7, 1, 0},
        {"interrupted twice, then done", {EINTR, EINTR}, 0, 0, 3, 0},
        {"a real failure is not retried", {EIO}, 0, -1, 1, EIO},
        {"interrupted, then a real failure", {EINTR, ENOSPC}, 0, -1, 2, ENOSPC},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCall call{c.errors, c.last};
        EXPECT_EQ(RetryOnInterrupt(call), c.answer);
        // Read from `call` itself, so the helper must work on this object and not on a copy. With
        // {EINTR, ENOSPC} the first call is retried, the second fails for good, and the count is
        // 2.
        EXPECT_EQ(call.calls, c.calls);
        EXPECT_EQ(errno, c.finalErrno);
    }
}

TEST(RetryOnInterrupt, PassesTheArgumentsToEveryCall) {
    int interruptions = 2;
    int seen = 0;
    auto call = [&](int fd, int extra) -> int {
        // Adds up on every call, so arguments lost on a retry would change the sum: three calls of
        // 5 + 1 make 18.
        seen += fd + extra;
        if (interruptions-- > 0) {
            errno = EINTR;
            return -1;
        }
        return fd;
    };
    EXPECT_EQ(RetryOnInterrupt(call, 5, 1), 5);
    EXPECT_EQ(seen, 18);
}

TEST(ErrnoKeeper, PutsBackTheErrnoOfTheFailureWhateverTheCleanUpDid) {
    errno = ENOSPC;
    {
        // Takes errno as it stands here, so it has to be made before any clean-up runs; the
        // closing brace puts the value back.
        ErrnoKeeper keep;
        EXPECT_EQ(keep.kept(), ENOSPC);
        errno = EBADF; // a close() that failed during the clean-up
    }
    EXPECT_EQ(errno, ENOSPC);
}

TEST(FailHandle, AnswersTheInvalidHandleAndSetsTheLastError) {
    // Starts from no error, so the code checked below must come from FailHandle.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FailHandle(ERROR_SHARING_VIOLATION), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    // The sharing violation is still the last error, so the next check passes only if ENOENT was
    // translated and stored.
    errno = ENOENT;
    EXPECT_EQ(FailHandleFromErrno(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace florrim::test
