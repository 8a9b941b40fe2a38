// The module's global allocation functions and the host memory functions they serve from.
//
// Every block the module allocates goes through the module's own global
// operator new and operator delete. Each block carries a tag in the byte just
// before the address handed out: kHostBlockTag when it came from the host's
// allocate function, kOwnHeapBlockTag when it came from the module's own heap.
// The tag alone decides where the block goes back, so a block made before the
// host's functions were installed still returns to the own heap afterwards.
//
// The header in front of each block is kBlockHeaderSize bytes (not one) so that
// the address handed out keeps the platform's fundamental alignment; the host
// is asked for the requested count plus kBlockHeaderSize.
//
// When either source has no memory left the allocation raises
// QUIBObject::MemoryAllocationFailure; the nothrow forms answer null instead.
#ifndef FLORRIM_FOUNDATION_MEMORY_H
#define FLORRIM_FOUNDATION_MEMORY_H

#include <cstddef>
#include <cstdint>

#include <florrim/abi.h>

namespace florrim {

constexpr std::size_t kBlockHeaderSize = alignof(std::max_align_t);
constexpr unsigned char kHostBlockTag = 0x55;
constexpr unsigned char kOwnHeapBlockTag = 0xAA;

// Installs the host's functions; later blocks come from the host when
// hostAllocate is not null. Safe to call while other threads allocate: the
// pair is published as one unit. A host block remembers the hostFree installed
// with the hostAllocate that made it and always goes back there, whatever is
// installed later; when that hostFree is null the block is leaked, never given
// to the own heap. The first install of a new pair records it in a few bytes of
// the own heap, and raises QUIBObject::MemoryAllocationFailure if there are none.
void SetHostMemoryFunctions(QUIBHostAllocate hostAllocate, QUIBHostFree hostFree);

// The tag byte of a block handed out by the module's operator new.
unsigned char BlockTagOf(const void *block);

} // namespace florrim

#endif
