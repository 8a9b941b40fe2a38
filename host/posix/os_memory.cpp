// The host's memory on POSIX systems: large blocks on huge-page boundaries, advised for huge pages.
#include "host/os_memory.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace florrim::host::os {

namespace {

// A fresh block is paid for in page faults when it is first written: one per
// 4 KiB page, or one per 2 MiB where the kernel backs it with a huge page
// (which it does in "madvise" mode only for memory advised so).
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargeBlock = 2 * kHugePage;

}  // namespace

void *AllocateBlock(size_t byteCount) {
    if (byteCount < kLargeBlock) return std::malloc(byteCount);
    void *block = nullptr;
    if (posix_memalign(&block, kHugePage, byteCount) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The block starts on a page boundary; only its whole pages are advised.
    // Advice only: a refusal changes nothing but the speed.
    madvise(block, byteCount / page * page, MADV_HUGEPAGE);
#endif
    return block;
}

}  // namespace florrim::host::os
