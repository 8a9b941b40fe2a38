// Tests of QUIBArray: insertion, growth to exactly the count, shrinking in place, element lifetimes.
#include "foundation/array.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/foundation/test_hosts.h"

using florrim::All;

namespace {

// An element that counts how it is made, copied and destroyed.
struct Counted {
    static inline int made = 0;
    static inline int copied = 0;
    static inline int assigned = 0;
    static inline int destroyed = 0;
    static void Reset() { made = copied = assigned = destroyed = 0; }
    static int Alive() { return made + copied - destroyed; }

    Counted() { ++made; }
    explicit Counted(int v) : value(v) { ++made; }
    Counted(const Counted &other) : value(other.value) { ++copied; }
    Counted &operator=(const Counted &other) {
        value = other.value;
        ++assigned;
        return *this;
    }
    ~Counted() { ++destroyed; }

    int value = 0;
};

std::vector<int> Values(const QUIBArray<Counted> &array) {
    std::vector<int> values;
    for (uint32_t i = 0; i < array.Count(); ++i)
        values.push_back(array.At(i).value);
    return values;
}

class ArrayTest : public testing::Test {
protected:
    void SetUp() override { Counted::Reset(); }
    void TearDown() override { EXPECT_EQ(Counted::Alive(), 0) << "every element made is destroyed"; }
};

TEST_F(ArrayTest, InsertAppendsAtAllAndShiftsTheRestAtAnIndex) {
    const struct {
        uint32_t index;
        std::vector<int> expect;
    } cases[] = {
        {All, {1, 2, 3, 9}}, {3, {1, 2, 3, 9}}, {7, {1, 2, 3, 9}}, {1, {1, 9, 2, 3}}, {0, {9, 1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        QUIBArray<Counted> array;
        for (int v : {1, 2, 3})
            array.Insert(Counted(v), All);
        array.Insert(Counted(9), c.index);
        EXPECT_EQ(array.Count(), 4u);
        EXPECT_EQ(Values(array), c.expect);
    }
}

TEST_F(ArrayTest, EveryInsertionMakesABlockOfExactlyTheNewCount) {
    QUIBArray<Counted> array;
    for (int v : {1, 2, 3})
        array.Insert(Counted(v), All);
    const Counted element(4);
    const int made = Counted::made;
    const int copied = Counted::copied;
    const int assigned = Counted::assigned;
    const int destroyed = Counted::destroyed;
    array.Insert(element, All);
    // A block of 4 default-made elements; the 3 old ones assigned into it and
    // destroyed with their block; the new one assigned to its place.
    EXPECT_EQ(Counted::made - made, 4);
    EXPECT_EQ(Counted::assigned - assigned, 3 + 1);
    EXPECT_EQ((Counted::destroyed - destroyed) - (Counted::copied - copied), 3);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ArrayTest, ShrinkingOnlyLowersTheCountAndGrowthDestroysTheWholeOldBlock) {
    QUIBArray<Counted> array;
    array.SetCount(5);
    EXPECT_EQ(Counted::made, 5);
    array.At(0).value = 7;
    array.SetCount(2);
    EXPECT_EQ(array.Count(), 2u);
    EXPECT_EQ(Counted::destroyed, 0);
    array.SetCount(3);
    EXPECT_EQ(Counted::made, 5 + 3);
    EXPECT_EQ(Counted::destroyed, 5); // the 3 elements beyond the count too
    EXPECT_EQ(Values(array), (std::vector<int>{7, 0, 0}));
}

TEST_F(ArrayTest, InsertingAnElementOfTheArrayItself) {
    QUIBArray<Counted> array;
    array.Insert(Counted(1), All);
    array.Insert(Counted(2), All);
    array.Insert(array.At(0), All);
    array.Insert(array.At(2), 0);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 1, 2, 1}));
}

TEST_F(ArrayTest, FailedGrowthLeavesTheArray) {
    QUIBArray<Counted> array;
    array.Insert(Counted(1), All);
    const Counted *block = &array.At(0);
    EXPECT_TRUE(RaisesWithoutMemory([&] { array.Insert(Counted(2), All); }));
    EXPECT_EQ(array.Count(), 1u);
    EXPECT_EQ(&array.At(0), block);
    EXPECT_EQ(array.At(0).value, 1);
}

TEST(Array, PlainValues) {
    QUIBArray<uint32_t> array;
    for (uint32_t v = 0; v < 100; ++v)
        array.Insert(v * 3, All);
    EXPECT_EQ(array.Count(), 100u);
    EXPECT_EQ(array.At(99), 297u);
}

TEST(Array, ACountTooLargeForAnyBlockRaisesOutOfMemory) {
    if (sizeof(void *) > 4) GTEST_SKIP() << "a 32-bit count of these elements always fits a 64-bit block size";
    // Raised as exhausted memory, never as some other kind of failure.
    QUIBArray<uint64_t> huge;
    EXPECT_THROW(huge.SetCount(All), QUIBObject::MemoryAllocationFailure);
    EXPECT_EQ(huge.Count(), 0u);
}

} // namespace
