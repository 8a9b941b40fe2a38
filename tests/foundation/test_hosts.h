// Host memory functions for the foundation tests: counting ones that serve from malloc, and failing ones.
//
// The whole test binary allocates through the module's operator new, so while
// such functions are installed even the test framework's own blocks come from
// them. Install them with HostMemoryScope, which puts the own heap back when it
// ends, and read the counters into locals before asserting.
#ifndef FLORRIM_TESTS_FOUNDATION_TEST_HOSTS_H
#define FLORRIM_TESTS_FOUNDATION_TEST_HOSTS_H

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <florrim/abi.h>

#include "foundation/memory.h"
#include "foundation/object.h"

// Each instance of the template is a distinct pair of functions with its own counters.
template <int Which> struct CountingHost {
    static inline std::atomic<uint32_t> allocations{0};
    static inline std::atomic<uint32_t> frees{0};
    static inline std::atomic<uint32_t> lastCount{0};
    static inline std::atomic<void *> lastBlock{nullptr};
    static inline std::atomic<void *> lastFreed{nullptr};

    static void *QUIB_STDCALL Allocate(uint32_t byteCount) {
        void *block = std::malloc(byteCount);
        allocations.fetch_add(1);
        lastCount.store(byteCount);
        lastBlock.store(block);
        return block;
    }
    static void QUIB_STDCALL Free(void *block) {
        frees.fetch_add(1);
        lastFreed.store(block);
        std::free(block);
    }
    static void Reset() {
        allocations = 0;
        frees = 0;
        lastCount = 0;
        lastBlock = nullptr;
        lastFreed = nullptr;
    }
    static void Install() { florrim::SetHostMemoryFunctions(&Allocate, &Free); }
};

using Host = CountingHost<0>;

// A host with no memory at all.
struct FailingHost {
    static void *QUIB_STDCALL Allocate(uint32_t) { return nullptr; }
    static void QUIB_STDCALL Free(void *) {}
    static void Install() { florrim::SetHostMemoryFunctions(&Allocate, &Free); }
};

// Puts the module's own heap back when it ends, also when an assertion returns early.
class HostMemoryScope {
public:
    HostMemoryScope() = default;
    HostMemoryScope(const HostMemoryScope &) = delete;
    HostMemoryScope &operator=(const HostMemoryScope &) = delete;
    ~HostMemoryScope() { florrim::SetHostMemoryFunctions(nullptr, nullptr); }
};

// Runs work with no memory available from either source; true when it raised
// the out-of-memory exception.
template <typename Work> bool RaisesWithoutMemory(Work &&work) {
    HostMemoryScope scope;
    FailingHost::Install();
    try {
        work();
    } catch (const QUIBObject::MemoryAllocationFailure &) {
        florrim::SetHostMemoryFunctions(nullptr, nullptr);
        return true;
    }
    return false;
}

#endif
