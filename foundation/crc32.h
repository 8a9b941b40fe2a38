// QUIBCRC32: the CRC accumulator behind the name hash (reflected polynomial 0xEDB88320, start 0).
#ifndef FLORRIM_FOUNDATION_CRC32_H
#define FLORRIM_FOUNDATION_CRC32_H

#include <cstdint>

#include "foundation/object.h"

class QUIBCRC32 : public QUIBObject {
public:
    QUIBCRC32() = default;
    void Add(const char *bytes, uint32_t count);
    // The hash: the complement of the accumulator. The empty text hashes to 0xFFFFFFFF.
    uint32_t Value() const { return ~crc; }
    // The standard 256-entry table (entry 1 is 0x77073096).
    static const uint32_t *Table();

    uint32_t crc = 0;
};

#endif
