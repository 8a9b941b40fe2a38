// Tests of QUIBCRC32: the table against a bit-by-bit reference, and known answers.
#include "foundation/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t BitByBit(uint32_t index) {
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) {
        const bool low = (value & 1) != 0;
        value >>= 1;
        if (low) value ^= 0xEDB88320u;
    }
    return value;
}

TEST(CRC32, EveryTableEntryMatchesTheBitByBitReference) {
    const uint32_t *table = QUIBCRC32::Table();
    EXPECT_EQ(table[1], 0x77073096u);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i], BitByBit(i)) << "entry " << i;
    }
}

TEST(CRC32, KnownAnswers) {
    // Started from all ones, the accumulator gives the common checksum.
    QUIBCRC32 checksum;
    checksum.crc = 0xFFFFFFFFu;
    checksum.Add("123456789", 9);
    EXPECT_EQ(checksum.Value(), 0xCBF43926u);

    // The name hash starts from 0.
    QUIBCRC32 empty;
    EXPECT_EQ(empty.Value(), 0xFFFFFFFFu);
    QUIBCRC32 abc;
    abc.Add("abc", 3);
    EXPECT_EQ(abc.Value(), 0x359A672Fu);

    // Adding in pieces is adding at once.
    QUIBCRC32 pieces;
    pieces.Add("a", 1);
    pieces.Add("", 0);
    pieces.Add("bc", 2);
    EXPECT_EQ(pieces.Value(), abc.Value());
}

} // namespace
