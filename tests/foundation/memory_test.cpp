// Tests of the module's allocation functions: which heap serves a block and where it goes back.
#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/object.h"
#include "tests/foundation/test_hosts.h"

using florrim::BlockTagOf;
using florrim::kBlockHeaderSize;
using florrim::kHostBlockTag;
using florrim::kOwnHeapBlockTag;
using florrim::SetHostMemoryFunctions;

namespace {

// Every replaced form, as an allocate and release pair, so that each test runs over all of them.
struct Form {
    const char *name;
    void *(*allocate)(std::size_t);
    void (*release)(void *, std::size_t);
    bool nothrow;
};

const Form kForms[] = {
    {"new, delete", [](std::size_t n) { return ::operator new(n); }, [](void *p, std::size_t) { ::operator delete(p); },
     false},
    {"new[], delete[]", [](std::size_t n) { return ::operator new[](n); },
     [](void *p, std::size_t) { ::operator delete[](p); }, false},
    {"new, sized delete", [](std::size_t n) { return ::operator new(n); },
     [](void *p, std::size_t n) { ::operator delete(p, n); }, false},
    {"new[], sized delete[]", [](std::size_t n) { return ::operator new[](n); },
     [](void *p, std::size_t n) { ::operator delete[](p, n); }, false},
    {"nothrow new, nothrow delete", [](std::size_t n) { return ::operator new(n, std::nothrow); },
     [](void *p, std::size_t) { ::operator delete(p, std::nothrow); }, true},
    {"nothrow new[], nothrow delete[]", [](std::size_t n) { return ::operator new[](n, std::nothrow); },
     [](void *p, std::size_t) { ::operator delete[](p, std::nothrow); }, true},
};

const std::size_t kSizes[] = {0, 1, 100};

// Keeps the compiler from pairing up and dropping an allocation and its release.
void *volatile sink;
void *Kept(void *block) {
    sink = block;
    return sink;
}

unsigned char *Raw(void *block) { return static_cast<unsigned char *>(block); }

// A host that hands out one fixed block, and has no free function: its blocks
// must never be given to the own heap.
alignas(std::max_align_t) unsigned char arena[64];
std::atomic<uint32_t> arenaAllocations{0};
void *QUIB_STDCALL ArenaAllocate(uint32_t) {
    arenaAllocations.fetch_add(1);
    return arena;
}

TEST(Memory, HostBlockGoesToHostFreeWithTheAddressHostAllocateGave) {
    for (const Form &form : kForms) {
        for (std::size_t size : kSizes) {
            SCOPED_TRACE(testing::Message() << form.name << ", " << size << " bytes");
            HostMemoryScope scope;
            Host::Reset();
            Host::Install();
            void *block = Kept(form.allocate(size));
            const uint32_t allocations = Host::allocations;
            const uint32_t askedFor = Host::lastCount;
            void *given = Host::lastBlock;
            const unsigned char tag = BlockTagOf(block);
            form.release(block, size);
            const uint32_t frees = Host::frees;
            void *freed = Host::lastFreed;
            SetHostMemoryFunctions(nullptr, nullptr);

            EXPECT_EQ(allocations, 1u);
            EXPECT_EQ(askedFor, size + kBlockHeaderSize);
            EXPECT_EQ(Raw(block), Raw(given) + kBlockHeaderSize);
            EXPECT_EQ(tag, kHostBlockTag);
            EXPECT_EQ(frees, 1u);
            EXPECT_EQ(freed, given);
        }
    }
}

TEST(Memory, OwnHeapBlockStillGoesToOwnHeapAfterHostFunctionsAreInstalled) {
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.name);
        void *block = Kept(form.allocate(24));
        const unsigned char tag = BlockTagOf(block);
        HostMemoryScope scope;
        Host::Reset();
        Host::Install();
        form.release(block, 24);
        const uint32_t frees = Host::frees;
        SetHostMemoryFunctions(nullptr, nullptr);

        EXPECT_EQ(tag, kOwnHeapBlockTag);
        EXPECT_EQ(frees, 0u);
    }
}

// Each host block remembers the free function installed with the allocate
// function that made it, so neither a reset nor a new pair misroutes it.
TEST(Memory, HostBlockGoesBackToThePairThatMadeIt) {
    HostMemoryScope scope;
    Host::Reset();
    CountingHost<1>::Reset();

    Host::Install();
    void *first = Kept(::operator new(8));
    void *firstGiven = Host::lastBlock;
    CountingHost<1>::Install();
    void *second = Kept(::operator new(8));
    SetHostMemoryFunctions(nullptr, nullptr);
    ::operator delete(first);
    ::operator delete(second);

    EXPECT_EQ(Host::allocations, 1u);
    EXPECT_EQ(Host::frees, 1u);
    EXPECT_EQ(Host::lastFreed, firstGiven);
    EXPECT_EQ(CountingHost<1>::allocations, 1u);
    EXPECT_EQ(CountingHost<1>::frees, 1u);
}

TEST(Memory, HostBlockWithoutHostFreeIsLeakedNotGivenToTheOwnHeap) {
    HostMemoryScope scope;
    arenaAllocations = 0;
    SetHostMemoryFunctions(&ArenaAllocate, nullptr);
    void *block = Kept(::operator new(8));
    const bool inArena = Raw(block) == arena + kBlockHeaderSize;
    SetHostMemoryFunctions(nullptr, nullptr);
    // Giving the arena to free() would abort the test (or make the sanitizers report).
    ::operator delete(block);

    EXPECT_EQ(arenaAllocations, 1u);
    EXPECT_TRUE(inArena);
    EXPECT_EQ(arena[kBlockHeaderSize - 1], kHostBlockTag);
}

TEST(Memory, NullFromTheHostRaisesAndTheNothrowFormsAnswerNull) {
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.name);
        void *block = nullptr;
        const bool raised = RaisesWithoutMemory([&] { block = form.allocate(16); });
        EXPECT_EQ(raised, !form.nothrow);
        EXPECT_EQ(block, nullptr);
    }
}

TEST(Memory, RequestsNoSourceCanCountRaiseWithoutAskingEither) {
    volatile std::size_t huge = SIZE_MAX - 1;
    bool ownHeapRaised = false;
    try {
        Kept(::operator new(huge));
    } catch (const QUIBObject::MemoryAllocationFailure &) {
        ownHeapRaised = true;
    }
    void *nothrowBlock = ::operator new(huge, std::nothrow);

    // The host counts in 32 bits: a larger request is refused before it is asked.
    bool hostRaised = false;
    uint32_t asked = 0;
    {
        HostMemoryScope scope;
        Host::Reset();
        Host::Install();
        try {
            Kept(::operator new(huge));
        } catch (const QUIBObject::MemoryAllocationFailure &) {
            hostRaised = true;
        }
        asked = Host::allocations;
    }
    EXPECT_TRUE(ownHeapRaised);
    EXPECT_EQ(nothrowBlock, nullptr);
    EXPECT_TRUE(hostRaised);
    EXPECT_EQ(asked, 0u);
}

TEST(Memory, ReleasingNullCallsNothing) {
    HostMemoryScope scope;
    Host::Reset();
    Host::Install();
    for (const Form &form : kForms)
        form.release(nullptr, 8);
    const uint32_t frees = Host::frees;
    SetHostMemoryFunctions(nullptr, nullptr);
    EXPECT_EQ(frees, 0u);
}

TEST(Memory, ZeroBytesGiveDistinctBlocksFromEitherSource) {
    void *a = Kept(::operator new(0));
    void *b = Kept(::operator new(0));
    void *c = nullptr;
    void *d = nullptr;
    {
        HostMemoryScope scope;
        Host::Install();
        c = Kept(::operator new(0));
        d = Kept(::operator new(0));
    }
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(c, nullptr);
    EXPECT_NE(c, d);
    EXPECT_EQ(BlockTagOf(a), kOwnHeapBlockTag);
    EXPECT_EQ(BlockTagOf(c), kHostBlockTag);
    for (void *block : {a, b, c, d})
        ::operator delete(block);
}

TEST(Memory, BlocksKeepTheAlignmentOfTheirSource) {
    // Both sources here are malloc, which aligns every block for any object.
    void *own = Kept(::operator new(1));
    void *fromHost = nullptr;
    {
        HostMemoryScope scope;
        Host::Install();
        fromHost = Kept(::operator new(1));
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(own) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fromHost) % alignof(std::max_align_t), 0u);
    ::operator delete(own);
    ::operator delete(fromHost);
}

} // namespace
