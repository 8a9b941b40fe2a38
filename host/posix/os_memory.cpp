// The host's memory on POSIX systems: large blocks on huge-page boundaries, advised for huge pages,
// and very large ones faulted in by several threads at once.
#include "host/os_memory.h"

#include <cstdlib>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace florrim::host::os {

namespace {

// A fresh block is paid for in page faults when it is first written: one per
// 4 KiB page, or one per 2 MiB where the kernel backs it with a huge page
// (which it does in "madvise" mode only for memory advised so). Either way the
// kernel clears every page first, which for a block the size of a large file
// costs more than reading the file; several threads share that work.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargeBlock = 2 * kHugePage;
constexpr size_t kSharedFaulting = 32 * kHugePage;
constexpr unsigned kMaxFaultingThreads = 4;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void FaultInTogether(char *block, size_t length) {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads = cores < 2 ? 1 : (cores < kMaxFaultingThreads ? cores : kMaxFaultingThreads);
    if (threads < 2) return;
    const size_t slice = (length / threads + kHugePage - 1) / kHugePage * kHugePage;
    std::vector<std::thread> workers;
    try {
        for (unsigned i = 0; i < threads; ++i) {
            const size_t begin = i * slice;
            if (begin >= length) break;
            const size_t count = length - begin < slice ? length - begin : slice;
            // Advice: where the kernel cannot do it, the pages fault when written, as always.
            workers.emplace_back([block, begin, count] { madvise(block + begin, count, MADV_POPULATE_WRITE); });
        }
    } catch (...) {
        // No thread to be had: the rest faults when written.
    }
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace

void *AllocateBlock(size_t byteCount) {
    if (byteCount < kLargeBlock) return std::malloc(byteCount);
    void *block = nullptr;
    if (posix_memalign(&block, kHugePage, byteCount) != 0) return nullptr;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The block starts on a page boundary; only its whole pages are advised.
    // Advice only: a refusal changes nothing but the speed.
    const size_t whole = byteCount / page * page;
#ifdef MADV_HUGEPAGE
    madvise(block, whole, MADV_HUGEPAGE);
#endif
    if (byteCount >= kSharedFaulting) FaultInTogether(static_cast<char *>(block), whole);
    return block;
}

} // namespace florrim::host::os
