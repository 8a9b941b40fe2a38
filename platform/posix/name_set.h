// The set of a folder's names, found again without regard to ASCII letter case.
//
// The names lie end to end in one block; the slots, a power of two of them,
// hold where each begins and are probed in turn from the hash of the name
// with ASCII capitals taken as small letters. A name removed leaves its slot
// marked, so that the probes for the names after it go on.
#ifndef FLORRIM_PLATFORM_POSIX_NAME_SET_H
#define FLORRIM_PLATFORM_POSIX_NAME_SET_H

#include <stddef.h>
#include <stdint.h>

namespace florrim::posix {

// Folders larger than this are read each time instead of being kept.
constexpr size_t kMaxIndexedNames = 1u << 22;
constexpr size_t kMaxIndexedBytes = 64u << 20;
constexpr uint32_t kEmptySlot = 0;
constexpr uint32_t kRemovedSlot = UINT32_MAX;

struct NameSet {
    char *names = nullptr; // each name ends in NUL
    size_t namesUsed = 0;
    size_t namesCapacity = 0;
    uint32_t *slots = nullptr; // 1 + offset into names, kEmptySlot or kRemovedSlot
    size_t slotCount = 0;      // a power of two
    size_t filled = 0;         // slots not empty, removed ones included

    NameSet() = default;
    NameSet(const NameSet &) = delete;
    NameSet &operator=(const NameSet &) = delete;
    ~NameSet() { Clear(); }
    // Lets go of every name.
    void Clear();
};

// Whether `a` and `b` are equal once ASCII capitals are taken as small letters.
bool EqualIgnoringCase(const char *a, const char *b);

uint32_t HashIgnoringCase(const char *name);

// Puts every name in `slotCount` slots; false when memory ran out (the set is as it was).
bool Rehash(NameSet *index, size_t slotCount);

// Adds a name not yet in the set; false when it has grown too large or memory ran out.
bool Insert(NameSet *index, const char *name);

// The slot of the name spelt exactly so, or of the first in byte order of those
// equal to it but for letter case (`exact` false); -1 when there is none.
long Lookup(const NameSet &index, const char *name, bool exact);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_NAME_SET_H
