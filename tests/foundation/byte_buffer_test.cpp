// Tests of QUIBByteBuffer: growth to exactly the size asked, shrinking in place, keeping contents.
#include "foundation/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/foundation/test_hosts.h"

using florrim::SetHostMemoryFunctions;

namespace {

TEST(ByteBuffer, StartsWithoutABlockUntilTheSizeRisesAboveZero) {
    QUIBByteBuffer empty;
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0u);
    QUIBByteBuffer made(32, QUIBByteBuffer::kDropContents);
    EXPECT_NE(made.Data(), nullptr);
    EXPECT_EQ(made.Size(), 32u);
    EXPECT_EQ(made.ElementAt(5), made.Data() + 5);
}

TEST(ByteBuffer, ShrinkingKeepsTheBlockAndGrowingPastTheSizeReallocates) {
    HostMemoryScope scope;
    Host::Reset();
    Host::Install();
    QUIBByteBuffer buffer(32, QUIBByteBuffer::kDropContents);
    char *first = buffer.Data();
    const uint32_t afterMaking = Host::allocations;
    char *shrunk = buffer.Resize(10, QUIBByteBuffer::kDropContents);
    const uint32_t afterShrinking = Host::allocations;
    const uint32_t sizeShrunk = buffer.Size();
    char *grown = buffer.Resize(20, QUIBByteBuffer::kDropContents); // the block could hold 20, but the size says 10
    const uint32_t afterGrowing = Host::allocations;
    const uint32_t freesAfterGrowing = Host::frees;
    SetHostMemoryFunctions(nullptr, nullptr);

    EXPECT_EQ(afterMaking, 1u);
    EXPECT_EQ(shrunk, first);
    EXPECT_EQ(sizeShrunk, 10u);
    EXPECT_EQ(afterShrinking, 1u);
    EXPECT_EQ(afterGrowing, 2u);
    EXPECT_EQ(freesAfterGrowing, 1u);
    EXPECT_NE(grown, first);
    EXPECT_EQ(buffer.Size(), 20u);
    EXPECT_EQ(buffer.Data(), grown);
}

TEST(ByteBuffer, TheKeepOptionKeepsTheOldBytes) {
    QUIBByteBuffer buffer(10, QUIBByteBuffer::kDropContents);
    std::memcpy(buffer.Data(), "0123456789", 10);
    buffer.Resize(4, QUIBByteBuffer::kDropContents);
    buffer.Resize(4000, QUIBByteBuffer::kKeepContents);
    // Only the bytes within the old size are kept.
    EXPECT_EQ(std::string(buffer.Data(), 4), "0123");
    buffer.Resize(4, QUIBByteBuffer::kDropContents);
    buffer.Resize(4, QUIBByteBuffer::kDropContents);
    EXPECT_EQ(std::string(buffer.Data(), 4), "0123");
}

TEST(ByteBuffer, FailedGrowthLeavesTheBuffer) {
    QUIBByteBuffer buffer(8, QUIBByteBuffer::kDropContents);
    std::memcpy(buffer.Data(), "abcdefgh", 8);
    char *block = buffer.Data();
    EXPECT_TRUE(RaisesWithoutMemory([&] { buffer.Resize(64, QUIBByteBuffer::kKeepContents); }));
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Size(), 8u);
    EXPECT_EQ(std::string(buffer.Data(), 8), "abcdefgh");

    EXPECT_TRUE(RaisesWithoutMemory([] { QUIBByteBuffer never(16, QUIBByteBuffer::kDropContents); }));
}

} // namespace
