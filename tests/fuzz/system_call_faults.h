// Fails one chosen system call of the POSIX layer, or every one from it on, with a chosen errno.
//
// The module's target arms it for a request: the n-th call through any of the
// entries below answers failure (-1, or null for readdir) with the errno
// given, as a full disk, a size limit or an I/O error would. close, the file locks and
// the descriptor bookkeeping are left alone: a close that fails without
// closing would leak descriptors from input to input, and a refused lock
// makes the layer wait.
#ifndef FLORRIM_TESTS_FUZZ_SYSTEM_CALL_FAULTS_H
#define FLORRIM_TESTS_FUZZ_SYSTEM_CALL_FAULTS_H

#include "platform/posix/syscalls.h"

#include <cerrno>
#include <cstdint>
#include <type_traits>

namespace fuzz_faults {

struct Plan {
    bool armed = false;
    uint32_t calls = 0;
    uint32_t failAt = 0; // 0: none fails
    bool failFromThenOn = false;
    int error = ENOSPC;
};
inline Plan plan;

inline bool ShouldFail() {
    if (!plan.armed || plan.failAt == 0) return false;
    ++plan.calls;
    return plan.calls == plan.failAt || (plan.failFromThenOn && plan.calls > plan.failAt);
}

template <auto Entry> struct Faulty;

template <typename R, typename... A, R (*florrim::posix::SystemCallTable::*Entry)(A...)> struct Faulty<Entry> {
    static R Call(A... arguments) {
        if (ShouldFail()) {
            errno = plan.error;
            if constexpr (std::is_pointer_v<R>) {
                return nullptr;
            } else {
                return static_cast<R>(-1);
            }
        }
        return (florrim::posix::DefaultSystemCalls().*Entry)(arguments...);
    }
};

template <auto Entry> void Install() { florrim::posix::SystemCalls().*Entry = &Faulty<Entry>::Call; }

// Puts the failing forms in the table; they pass every call on until armed.
inline void InstallAll() {
    using T = florrim::posix::SystemCallTable;
    Install<&T::read>();
    Install<&T::write>();
    Install<&T::lseek>();
    Install<&T::fstat>();
    Install<&T::ftruncate>();
    Install<&T::fsync>();
    Install<&T::renameat2>();
    Install<&T::copy_file_range>();
    Install<&T::readdir>();
    Install<&T::openat>();
    Install<&T::openat2>();
    Install<&T::mkdirat>();
    Install<&T::unlinkat>();
    Install<&T::linkat>();
    Install<&T::readlinkat>();
}

} // namespace fuzz_faults

#endif // FLORRIM_TESTS_FUZZ_SYSTEM_CALL_FAULTS_H
