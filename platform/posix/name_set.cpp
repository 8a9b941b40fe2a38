// The set of a folder's names, found again without regard to ASCII letter case.
#include "platform/posix/name_set.h"

#include <stdlib.h>
#include <string.h>

#include "foundation/ascii.h"

namespace florrim::posix {

// Keeps a folder's names end to end in one growing buffer and finds them through an open-addressed
// hash table whose slots hold offsets into it. Hashing and comparison both fold ASCII case, so all
// spellings of a name share one probe chain. Insert grows the table through Rehash, and Lookup
// walks the same chain until an empty slot.
bool EqualIgnoringCase(const char *a, const char *b) {
    for (size_t i = 0;; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
        if (a[i] == '\0') return true;
    }
}

uint32_t HashIgnoringCase(const char *name) {
    uint32_t hash = 2166136261u;
    for (; *name != '\0'; ++name) {
        hash ^= static_cast<unsigned char>(AsciiLower(*name));
        hash *= 16777619u;
    }
    return hash;
}

void NameSet::Clear() {
    free(names);
    free(slots);
    names = nullptr;
    slots = nullptr;
    namesUsed = namesCapacity = slotCount = filled = 0;
}

// Needs a power of two for the mask. Offsets stay as they are; removed slots are dropped, though
// their names' bytes remain in the buffer. On failure the old table is untouched.
bool Rehash(NameSet *index, size_t slotCount) {
    uint32_t *slots = static_cast<uint32_t *>(calloc(slotCount, sizeof(uint32_t)));
    if (slots == nullptr) return false;
    size_t filled = 0;
    for (size_t i = 0; i < index->slotCount; ++i) {
        uint32_t slot = index->slots[i];
        if (slot == kEmptySlot || slot == kRemovedSlot) continue;
        size_t at = HashIgnoringCase(index->names + slot - 1) & (slotCount - 1);
        while (slots[at] != kEmptySlot)
            at = (at + 1) & (slotCount - 1);
        slots[at] = slot;
        ++filled;
    }
    free(index->slots);
    index->slots = slots;
    index->slotCount = slotCount;
    index->filled = filled;
    return true;
}

// Adds without looking for duplicates. `name` must not point into the set's own buffer, which
// realloc may move.
bool Insert(NameSet *index, const char *name) {
    size_t length = strlen(name) + 1;
    if (index->namesUsed + length > kMaxIndexedBytes || index->filled >= kMaxIndexedNames) return false;
    if (index->namesUsed + length > index->namesCapacity) {
        size_t capacity = index->namesCapacity == 0 ? 16384 : index->namesCapacity * 2;
        while (capacity < index->namesUsed + length)
            capacity *= 2;
        char *names = static_cast<char *>(realloc(index->names, capacity));
        if (names == nullptr) return false;
        index->names = names;
        index->namesCapacity = capacity;
    }
    // Keeps at least half the slots empty, so probing ends: 1024 slots take 512 names, and the
    // 513th doubles them.
    if ((index->filled + 1) * 2 > index->slotCount &&
        !Rehash(index, index->slotCount == 0 ? 1024 : index->slotCount * 2)) {
        return false;
    }
    memcpy(index->names + index->namesUsed, name, length);
    size_t at = HashIgnoringCase(name) & (index->slotCount - 1);
    while (index->slots[at] != kEmptySlot && index->slots[at] != kRemovedSlot)
        at = (at + 1) & (index->slotCount - 1);
    // A reused removed slot was already counted in `filled`.
    if (index->slots[at] == kEmptySlot) ++index->filled;
    // Offset plus one, so the name at offset 0 is stored as 1, not as the zero calloc gives empty
    // slots.
    index->slots[at] = static_cast<uint32_t>(index->namesUsed + 1);
    index->namesUsed += length;
    return true;
}

// Returns a slot position, which a later Rehash makes stale, or -1.
long Lookup(const NameSet &index, const char *name, bool exact) {
    if (index.slotCount == 0) return -1;
    long best = -1;
    for (size_t at = HashIgnoringCase(name) & (index.slotCount - 1);; at = (at + 1) & (index.slotCount - 1)) {
        uint32_t slot = index.slots[at];
        if (slot == kEmptySlot) return best;
        if (slot == kRemovedSlot) continue;
        const char *entry = index.names + slot - 1;
        if (exact ? strcmp(entry, name) != 0 : !EqualIgnoringCase(entry, name)) continue;
        if (exact) return static_cast<long>(at);
        // Among several spellings the smallest by strcmp wins, whatever the insertion order:
        // "README" before "readme".
        if (best < 0 || strcmp(entry, index.names + index.slots[best] - 1) < 0) best = static_cast<long>(at);
    }
}

} // namespace florrim::posix
