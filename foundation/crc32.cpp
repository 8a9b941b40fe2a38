// QUIBCRC32: the standard reflected CRC-32 table and the accumulator step of the name hash.
#include "foundation/crc32.h"

namespace {

struct CRCTable {
    uint32_t entries[256];
    constexpr CRCTable() : entries() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            entries[i] = value;
        }
    }
};

// Built by the compiler, so it is ready before any constant of the module is hashed.
constexpr CRCTable kTable;
static_assert(kTable.entries[1] == 0x77073096u, "the standard table");

} // namespace

const uint32_t *QUIBCRC32::Table() { return kTable.entries; }

void QUIBCRC32::Add(const char *bytes, uint32_t count) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    uint32_t value = crc;
    for (uint32_t i = 0; i < count; ++i)
        value = kTable.entries[(value ^ b[i]) & 0xFF] ^ (value >> 8);
    crc = value;
}
