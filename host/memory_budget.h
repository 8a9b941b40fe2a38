// How much memory the module's large blocks may take at once, across every page a process renders.
//
// The module holds an included file whole in one block, so eight visitors
// fetching a page that includes a 200 MB file would need 1.6 GB at once, more
// than a 32-bit server has. The budget makes a large request (kLargeBlock and
// more) wait until the large blocks of other pages are given back, so the
// process holds about one such file at a time. Three rules keep it from
// stalling for ever: a request is granted when nothing large is held
// whatever its size (a file larger than the whole budget still works, alone);
// a page that already holds large blocks is never made to wait for others
// (the only waiters hold nothing, so the holders always finish); and a
// waiter gives up at its deadline, and the module then reports that memory
// ran out for that page alone. Safe to use from several threads.
#ifndef FLORRIM_HOST_MEMORY_BUDGET_H
#define FLORRIM_HOST_MEMORY_BUDGET_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace florrim::host {

class MemoryBudget {
public:
    static constexpr uint64_t kLargeBlock = 16u << 20;

    explicit MemoryBudget(uint64_t capacity) : capacity_(capacity) {}

    // Whether bytes may be taken now or before the deadline; alreadyHeld is
    // what the asking page holds. True means the bytes are counted as taken.
    bool Take(uint64_t bytes, uint64_t alreadyHeld, std::chrono::steady_clock::time_point deadline);
    void Give(uint64_t bytes);

    uint64_t InUse() const;

private:
    const uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    uint64_t inUse_ = 0;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_MEMORY_BUDGET_H
