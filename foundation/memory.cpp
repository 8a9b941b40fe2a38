// The module's global operator new and operator delete, serving from the host or from the own heap.
#include "foundation/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "foundation/object.h"

using florrim::kBlockHeaderSize;
using florrim::kHostBlockTag;
using florrim::kOwnHeapBlockTag;

namespace {

// One installed pair. Pairs are never changed or released once published, so
// a thread that read the current pair may go on using it while another thread
// installs a new one; the two functions are always seen together.
struct HostPair {
    QUIBHostAllocate allocate;
    QUIBHostFree free;
    HostPair *next; // every pair ever made, so that repeated installs reuse them
};

std::atomic<HostPair *> currentPair{nullptr};
std::atomic<HostPair *> allPairs{nullptr};

// The pairs go back to the own heap when the library is unloaded, when no
// request can be running; a host that loads and unloads the module again and
// again would otherwise lose them each time. Blocks keep their own free
// function, so none needs a pair to be released.
struct PairsReleasedAtUnload {
    ~PairsReleasedAtUnload() {
        currentPair.store(nullptr, std::memory_order_release);
        HostPair *pair = allPairs.exchange(nullptr, std::memory_order_acq_rel);
        while (pair != nullptr) {
            HostPair *next = pair->next;
            std::free(pair);
            pair = next;
        }
    }
} pairsReleasedAtUnload;

// A host block remembers the free function of the pair that made it, in the
// header in front of it. Otherwise a later install (or a reset) would send the
// block to a free function that never gave it out, or to the own heap.
struct BlockHeader {
    QUIBHostFree hostFree;
};

static_assert(kBlockHeaderSize >= sizeof(BlockHeader) + 1, "the header holds the free function and the tag");
static_assert(kBlockHeaderSize % alignof(BlockHeader) == 0, "the header keeps the block's alignment");

unsigned char *TagAddress(void *block) { return static_cast<unsigned char *>(block) - 1; }

void *FromHost(const HostPair &pair, std::size_t byteCount) {
    // The host counts in 32 bits; a larger request cannot be asked of it.
    if (byteCount > UINT32_MAX - kBlockHeaderSize) return nullptr;
    void *raw = pair.allocate(static_cast<uint32_t>(byteCount + kBlockHeaderSize));
    if (raw == nullptr) return nullptr;
    static_cast<BlockHeader *>(raw)->hostFree = pair.free;
    void *block = static_cast<unsigned char *>(raw) + kBlockHeaderSize;
    *TagAddress(block) = kHostBlockTag;
    return block;
}

void *FromOwnHeap(std::size_t byteCount) {
    if (byteCount > SIZE_MAX - kBlockHeaderSize) return nullptr;
    void *raw = std::malloc(byteCount + kBlockHeaderSize);
    if (raw == nullptr) return nullptr;
    void *block = static_cast<unsigned char *>(raw) + kBlockHeaderSize;
    *TagAddress(block) = kOwnHeapBlockTag;
    return block;
}

// A request for 0 bytes still takes a header, so its address is distinct and not null.
void *TryAllocate(std::size_t byteCount) noexcept {
    const HostPair *pair = currentPair.load(std::memory_order_acquire);
    if (pair != nullptr) return FromHost(*pair, byteCount);
    return FromOwnHeap(byteCount);
}

void *Allocate(std::size_t byteCount) {
    void *block = TryAllocate(byteCount);
    if (block == nullptr) throw QUIBObject::MemoryAllocationFailure();
    return block;
}

void Release(void *block) noexcept {
    if (block == nullptr) return;
    void *raw = static_cast<unsigned char *>(block) - kBlockHeaderSize;
    if (*TagAddress(block) == kHostBlockTag) {
        // Without a free function the block is leaked: the own heap never gave it out.
        QUIBHostFree hostFree = static_cast<BlockHeader *>(raw)->hostFree;
        if (hostFree != nullptr) hostFree(raw);
        return;
    }
    std::free(raw);
}

} // namespace

void florrim::SetHostMemoryFunctions(QUIBHostAllocate hostAllocate, QUIBHostFree hostFree) {
    if (hostAllocate == nullptr) {
        currentPair.store(nullptr, std::memory_order_release);
        return;
    }
    for (HostPair *pair = allPairs.load(std::memory_order_acquire); pair != nullptr; pair = pair->next) {
        if (pair->allocate == hostAllocate && pair->free == hostFree) {
            currentPair.store(pair, std::memory_order_release);
            return;
        }
    }
    // Taken from the own heap directly: it must not depend on the pair it describes.
    auto *pair = static_cast<HostPair *>(std::malloc(sizeof(HostPair)));
    if (pair == nullptr) throw QUIBObject::MemoryAllocationFailure();
    pair->allocate = hostAllocate;
    pair->free = hostFree;
    pair->next = allPairs.load(std::memory_order_relaxed);
    while (!allPairs.compare_exchange_weak(pair->next, pair, std::memory_order_release, std::memory_order_relaxed)) {
    }
    currentPair.store(pair, std::memory_order_release);
}

unsigned char florrim::BlockTagOf(const void *block) { return static_cast<const unsigned char *>(block)[-1]; }

void *operator new(std::size_t byteCount) { return Allocate(byteCount); }
void *operator new[](std::size_t byteCount) { return Allocate(byteCount); }
void *operator new(std::size_t byteCount, const std::nothrow_t &) noexcept { return TryAllocate(byteCount); }
void *operator new[](std::size_t byteCount, const std::nothrow_t &) noexcept { return TryAllocate(byteCount); }

void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, std::size_t) noexcept { Release(block); }
void operator delete[](void *block, std::size_t) noexcept { Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { Release(block); }
