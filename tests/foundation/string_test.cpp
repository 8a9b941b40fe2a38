// Tests of QUIBString: making, sharing and copy on write, growth, clamping, comparison, lent buffers.
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "tests/foundation/test_hosts.h"

using florrim::All;
using florrim::kIgnoreCase;
using florrim::SetHostMemoryFunctions;
using florrim::TextOptions;

namespace {

// Pointer and length go into the result together, so a zero byte inside a text survives. Built
// from CText() alone, the text a, 0, b would read as just a, and the comparisons below would miss
// a lost tail.
std::string Bytes(const QUIBString &text) { return std::string(text.CText(), text.Length()); }

// Counts the blocks the host gives while work runs.
uint32_t AllocationsDuring(const std::function<void()> &work) {
    // Declared first so that the own heap is put back even when work throws before the explicit
    // reset below.
    HostMemoryScope scope;
    Host::Reset();
    Host::Install();
    work();
    // Taken right after work and before anything else can allocate. A text that work has grown may
    // still hold a block from Host after this function returns; that block is given back through
    // the functions it came from, so the caller can go on using the text.
    const uint32_t allocations = Host::allocations;
    SetHostMemoryFunctions(nullptr, nullptr);
    return allocations;
}

// Covers each way of making a text from literal data. The cast on the null pointer picks the
// constructor for zero-terminated text, which has to treat null as empty. The counted row and the
// character 0 row show that a zero byte counts as content when the length is known.
TEST(String, MakingKeepsEveryByteAndATerminator) {
    const struct {
        const char *name;
        QUIBString text;
        std::string bytes;
    } cases[] = {
        {"default", QUIBString(), ""},
        {"zero-terminated", QUIBString("abc"), "abc"},
        {"empty zero-terminated", QUIBString(""), ""},
        {"null", QUIBString(static_cast<const char *>(nullptr)), ""},
        {"counted with a zero byte", QUIBString("a\0b", 3), std::string("a\0b", 3)},
        {"character", QUIBString('x'), "x"},
        {"character 0", QUIBString('\0'), std::string(1, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bytes(c.text), c.bytes);
        EXPECT_EQ(c.text.Length(), c.bytes.size());
        EXPECT_EQ(c.text.IsEmpty(), c.bytes.empty());
        // Reading at index Length() is allowed and has to give the terminator, which Length() does
        // not count.
        EXPECT_EQ(c.text.CharAt(c.text.Length()), '\0');
        // Strictly greater, because the terminator takes one byte of the capacity: a text of 31
        // bytes fills a capacity of 32.
        EXPECT_GT(c.text.Capacity(), c.text.Length());
    }
    // The text of the character 0 reads as an empty zero-terminated text.
    EXPECT_EQ(std::strlen(QUIBString('\0').CText()), 0u);
}

TEST(String, EveryEmptyTextSharesOneStorageAndTakesNoBlock) {
    QUIBString made;
    QUIBString fromEmpty("");
    QUIBString cleared("abc");
    QUIBString moved("abc");
    QUIBString target(std::move(moved));
    // The five texts above are made before counting starts, since "abc" needs a block of its own.
    // Inside, there are only empty texts, one Clear, and edits that add no bytes, so a single
    // counted block would mean that an edit without effect still made a private copy.
    const uint32_t allocations = AllocationsDuring([&] {
        QUIBString a;
        QUIBString b(a);
        QUIBString c("");
        cleared.Clear();
        a.Append("");
        b.Insert("", 0);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(made.SharesStorageWith(fromEmpty));
    EXPECT_TRUE(made.SharesStorageWith(cleared));
    // Moving out must leave the source on the shared empty storage, so that it remains an ordinary
    // text that can be read, changed and destroyed, while target takes over the bytes.
    EXPECT_TRUE(made.SharesStorageWith(moved));
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_EQ(Bytes(target), "abc");
}

TEST(String, CopiesShareUntilOneOfThemChanges) {
    QUIBString first("hello");
    QUIBString copy;
    QUIBString assigned;
    // Three ways of copying are measured together: assignment, Assign and construction. The text
    // named passed ends with the lambda and gives its reference back, which is why three
    // references remain afterwards (first, copy and assigned) and not four.
    const uint32_t sharing = AllocationsDuring([&] {
        copy = first;
        assigned.Assign(first);
        QUIBString passed(first);
    });
    EXPECT_EQ(sharing, 0u);
    EXPECT_TRUE(copy.SharesStorageWith(first));
    EXPECT_EQ(first.References(), 3u);

    // Append finds the storage shared and must move copy to its own block before writing. Writing
    // in place would change first and assigned as well, which the byte checks below would show.
    const uint32_t firstChange = AllocationsDuring([&] { copy.Append('!'); });
    EXPECT_GT(firstChange, 0u);
    EXPECT_FALSE(copy.SharesStorageWith(first));
    EXPECT_EQ(Bytes(first), "hello");
    EXPECT_EQ(Bytes(assigned), "hello");
    EXPECT_EQ(Bytes(copy), "hello!");

    // Now private, the copy changes in place.
    const uint32_t secondChange = AllocationsDuring([&] {
        // The text goes from 6 to 7 bytes here, and with its terminator that still fits the
        // smallest capacity of 32. Replace then makes it Jello!? and Lowercase folds the J, both
        // without changing the length, so none of the three steps needs a block.
        copy.Append('?');
        copy.Replace(0, 1, 'J');
        copy.Lowercase();
    });
    EXPECT_EQ(secondChange, 0u);
    EXPECT_EQ(Bytes(copy), "jello!?");
    // The copy has let go of its reference by becoming private, so just first and assigned still
    // count.
    EXPECT_EQ(first.References(), 2u);
}

// Two texts on one storage have to compare equal through both Compare and the operator. The third
// text has a storage of its own and differs in the last byte, so it must be unequal.
TEST(String, CompareOfTextsSharingOneStorageNeedsNoBytes) {
    QUIBString a("abc");
    QUIBString b(a);
    EXPECT_EQ(a.Compare(b), QUIBCompareResult::Equal);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != QUIBString("abd"));
}

// The capacity has to hold the terminator too. A length of 31 needs 32 bytes and fits exactly,
// while 32 needs 33 and moves up to 64; in the same way 63 stays at 64 and 64 goes to 96.
TEST(String, CapacityIsTheNextMultipleOf32AboveTheLength) {
    const struct {
        uint32_t length;
        uint32_t capacity;
    } cases[] = {{0, 32}, {1, 32}, {31, 32}, {32, 64}, {63, 64}, {64, 96}, {100, 128}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string bytes(c.length, 'x');
        QUIBString made(bytes.data(), c.length);
        // Length 0 is left out for the constructor, and the capacity of a text made empty is not
        // pinned here. SetLength below is checked at 0 as well and has to give 32.
        if (c.length > 0) {
            EXPECT_EQ(made.Capacity(), c.capacity);
        }
        QUIBString set;
        set.SetLength(c.length);
        EXPECT_EQ(set.Capacity(), c.capacity);
    }
}

TEST(String, GrowthGoesIn32ByteStepsAndShrinkingKeepsTheRoom) {
    QUIBString text;
    for (uint32_t length = 1; length <= 130; ++length) {
        text.Append('a');
        // The integer division rounds down to whole steps: length 31 gives 63 / 32 = 1 step, or 32
        // bytes, and length 32 gives 64 / 32 = 2 steps, or 64 bytes. The assertion is a fatal one,
        // so the first wrong length ends the test instead of repeating the failure up to 130.
        ASSERT_EQ(text.Capacity(), (length + 32) / 32 * 32) << "at length " << length;
    }
    // At 130 bytes the capacity has reached 162 / 32 = 5 steps, or 160 bytes. Cutting to 3 keeps
    // that block, so later growth up to 159 bytes needs no new one.
    text.SetLength(3);
    EXPECT_EQ(text.Capacity(), 160u);
    EXPECT_EQ(Bytes(text), "aaa");

    // Appending to 31 bytes reallocates to 64.
    QUIBString full(std::string(31, 'b').c_str());
    // Kept just to be compared as an address. Once Append has moved the text to a larger block,
    // this pointer must not be read through.
    const char *before = full.CText();
    const uint32_t allocations = AllocationsDuring([&] { full.Append('b'); });
    EXPECT_EQ(allocations, 1u);
    EXPECT_NE(full.CText(), before);
    EXPECT_EQ(full.Capacity(), 64u);
    EXPECT_EQ(Bytes(full), std::string(32, 'b'));
}

TEST(String, ReserveMakesRoomOnceAndLeavesTheText) {
    QUIBString text("abc");
    QUIBString copy(text);
    // Reserve has two reasons to act here: the storage is shared with copy and it is too small.
    // The result must be a private block with room for 200 bytes and the terminator, hence a
    // capacity above 200 and not equal to it.
    text.Reserve(200);
    EXPECT_FALSE(text.SharesStorageWith(copy));
    EXPECT_GT(text.Capacity(), 200u);
    EXPECT_EQ(Bytes(text), "abc");
    EXPECT_EQ(text.CharAt(3), '\0');

    // The text holds 3 bytes, so 197 appends bring it to exactly the 200 that were reserved. Any
    // block counted here would mean that Reserve forgot the terminator or that Append gave up the
    // spare room.
    const uint32_t allocations = AllocationsDuring([&] {
        for (int i = 0; i < 197; ++i)
            text.Append('d');
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(text.Length(), 200u);

    QUIBString shorter("abcdef");
    const uint32_t capacity = shorter.Capacity();
    shorter.Reserve(2); // below the length: nothing to do
    EXPECT_EQ(shorter.Capacity(), capacity);
    EXPECT_EQ(Bytes(shorter), "abcdef");
}

TEST(String, SetLengthKeepsTheBytesItCanAndWritesTheTerminator) {
    QUIBString text("abcdef");
    QUIBString copy(text);
    // Shortening writes a terminator at index 3, which in a shared storage would cut copy too. So
    // even a shorter length needs a private block first.
    text.SetLength(3);
    EXPECT_EQ(Bytes(text), "abc");
    EXPECT_EQ(text.CharAt(3), '\0');
    EXPECT_EQ(Bytes(copy), "abcdef");
    text.SetLength(5);
    // Only the first three bytes are compared. Growing from 3 to 5 brings in bytes 3 and 4, whose
    // values this test leaves open; a caller should write them before reading them.
    EXPECT_EQ(std::string(text.CText(), 3), "abc");
    EXPECT_EQ(text.CharAt(5), '\0');
}

// Position and count clamping, on the text abc.
TEST(String, PositionsAndCountsAreClampedNeverRefused) {
    // The result column holds what the edit returns, and 0 for edits that return nothing. For
    // Replace it is the signed change in length: putting 3 bytes in place of 1 gives 2, and
    // removing the last two bytes gives -2. For RemoveLeft it is the number of bytes really
    // removed, so asking for 5 of 3 gives 3. Replacing one byte at position 3, the end, changes
    // nothing, while replacing no bytes at position 0 inserts.
    const struct {
        const char *name;
        std::function<int64_t(QUIBString &)> edit;
        std::string expect;
        int64_t result;
    } cases[] = {
        {"Replace(1, 1, xyz)", [](QUIBString &t) { return t.Replace(1, 1, "xyz", 3); }, "axyzc", 2},
        {"Replace(1, All, empty)", [](QUIBString &t) { return t.Replace(1, All, QUIBString()); }, "a", -2},
        {"Replace(3, 1, x)", [](QUIBString &t) { return t.Replace(3, 1, 'x'); }, "abc", 0},
        {"Replace(0, 0, x)", [](QUIBString &t) { return t.Replace(0, 0, 'x'); }, "xabc", 1},
        {"Replace(2, 9, QUIBString yz)", [](QUIBString &t) { return t.Replace(2, 9, QUIBString("yz")); }, "abyz", 1},
        {"Insert(x, All)",
         [](QUIBString &t) {
             // As a position, All means the end of the text, so this insert works as an append.
             t.Insert("x", All);
             return 0;
         },
         "abcx", 0},
        {"Insert(x, 10)",
         [](QUIBString &t) {
             // Position 10 is pulled back to the length, 3, and gives the same text as All and 3
             // do.
             t.Insert("x", 10);
             return 0;
         },
         "abcx", 0},
        {"Insert(x, 3)",
         [](QUIBString &t) {
             t.Insert("x", 3);
             return 0;
         },
         "abcx", 0},
        {"Insert(x, 0)",
         [](QUIBString &t) {
             t.Insert("x", 0);
             return 0;
         },
         "xabc", 0},
        {"Insert(bytes with 0, 1)",
         [](QUIBString &t) {
             // The count is needed here: read as zero-terminated text, these bytes would be empty
             // and nothing would be inserted.
             t.Insert("\0\0", 2, 1);
             return 0;
         },
         std::string("a\0\0bc", 5), 0},
        {"Append(QUIBString de)",
         [](QUIBString &t) {
             t.Append(QUIBString("de"));
             return 0;
         },
         "abcde", 0},
        {"Remove(1, 1)",
         [](QUIBString &t) {
             t.Remove(1, 1);
             return 0;
         },
         "ac", 0},
        {"Remove(1, All)",
         [](QUIBString &t) {
             // As a count, All is cut to what follows the position, here the 2 bytes after a.
             t.Remove(1, All);
             return 0;
         },
         "a", 0},
        {"Remove(3, 1)",
         [](QUIBString &t) {
             // Position 3 is the end, so no byte is left to remove and the text stays whole.
             t.Remove(3, 1);
             return 0;
         },
         "abc", 0},
        {"RemoveLeft(1)", [](QUIBString &t) { return t.RemoveLeft(1); }, "bc", 1},
        {"RemoveLeft(5)", [](QUIBString &t) { return t.RemoveLeft(5); }, "", 3},
        {"Assign(xy)",
         [](QUIBString &t) {
             t.Assign("xy");
             return 0;
         },
         "xy", 0},
        {"Assign(empty)",
         [](QUIBString &t) {
             t.Assign("");
             return 0;
         },
         "", 0},
        {"Lowercase",
         [](QUIBString &t) {
             // The starting abc is replaced, so this row brings its own input. A and Z are folded,
             // while the byte 0xC9 between them has to pass through unchanged because folding
             // covers ASCII letters alone.
             t = "A\xC9Z";
             t.Lowercase();
             return 0;
         },
         "a\xC9z", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QUIBString text("abc");
        // This second holder makes each edit start from a shared storage. An edit that wrote
        // before making its private copy would show in the last check of the loop.
        QUIBString copy(text);
        const int64_t result = c.edit(text);
        EXPECT_EQ(Bytes(text), c.expect);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(text.CharAt(text.Length()), '\0');
        EXPECT_EQ(Bytes(copy), "abc");
    }
}

// A position at or past the end gives an empty text, and a count is cut to the bytes that remain:
// from position 1, All yields the 2 bytes bc.
TEST(String, SubstringIsCutAtTheEnd) {
    const QUIBString text("abc");
    const struct {
        uint32_t position;
        uint32_t count;
        const char *expect;
    } cases[] = {{5, 3, ""}, {3, 1, ""}, {1, All, "bc"}, {0, 2, "ab"}, {2, 0, ""}, {0, All, "abc"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Substring(" << c.position << ", " << c.count << ")");
        EXPECT_EQ(Bytes(text.Substring(c.position, c.count)), c.expect);
    }
}

TEST(String, CutCopiesTheRemovedBytesOut) {
    const struct {
        uint32_t position;
        uint32_t count;
        const char *left;
        const char *removed;
    } cases[] = {{7, 1, "abc", ""}, {3, 1, "abc", ""}, {1, 5, "a", "bc"}, {0, 1, "bc", "a"}, {1, 1, "ac", "b"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Cut(" << c.position << ", " << c.count << ")");
        QUIBString text("abc");
        // Filled beforehand so that a Cut which removes nothing must still empty it. If Cut
        // returned early and left removed alone, the first two rows would find stale here.
        QUIBString removed("stale");
        text.Cut(c.position, c.count, removed);
        EXPECT_EQ(Bytes(text), c.left);
        EXPECT_EQ(Bytes(removed), c.removed);
    }
}

// The source bytes lie in the storage being edited, so moving the tail or freeing the old block
// too early would spoil them. Inserting abc into itself at 1 must give a, abc, bc. The rows with
// 31 bytes also need a larger block: 62 or 33 bytes no longer fit a capacity of 32. The pointer
// rows pass part of the text's own buffer, such as its last two bytes from offset 29.
TEST(String, EditingATextWithItselfUsesTheTextAsItWasBeforeTheCall) {
    const std::string longer(31, 'q'); // so that the edit must grow the private storage
    const struct {
        const char *name;
        std::function<void(QUIBString &)> edit;
        std::string start;
        std::string expect;
    } cases[] = {
        {"Insert at 1", [](QUIBString &t) { t.Insert(t, 1); }, "abc", "aabcbc"},
        {"Insert at All", [](QUIBString &t) { t.Insert(t, All); }, "abc", "abcabc"},
        {"Append", [](QUIBString &t) { t.Append(t); }, "abc", "abcabc"},
        {"Replace(1, 1)", [](QUIBString &t) { t.Replace(1, 1, t); }, "abc", "aabcc"},
        {"Append, growing", [](QUIBString &t) { t.Append(t); }, longer, longer + longer},
        {"Insert at 0, growing", [](QUIBString &t) { t.Insert(t, 0); }, longer, longer + longer},
        {"Append of its own bytes, growing", [](QUIBString &t) { t.Append(t.CText() + 29, 2); }, longer, longer + "qq"},
        {"Insert of its own bytes", [](QUIBString &t) { t.Insert(t.CText() + 1, 2, 0); }, "abc", "bcabc"},
        {"Replace by its own bytes", [](QUIBString &t) { t.Replace(0, 2, t.CText() + 1, 2); }, "abc", "bcc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made from raw bytes, so the text is the sole holder of its storage. The short rows can
        // therefore be edited in place, where overlapping moves matter most, instead of on a fresh
        // copy.
        QUIBString text(c.start.data(), static_cast<uint32_t>(c.start.size()));
        c.edit(text);
        EXPECT_EQ(Bytes(text), c.expect);
    }
}

// As a signed value the byte 0xE9 is -23, which puts it below a at 97, although unsigned it would
// be 233 and above. 0xC9 is -55, so 0xE9 is greater than it even when case is ignored. When all
// shared bytes agree, the shorter text is less. The underscore is 95, between A at 65 and a at 97,
// which is why folding turns that result around.
TEST(String, CompareOrdersBytesAsSigned8BitValues) {
    const struct {
        const char *left;
        const char *right;
        TextOptions options;
        QUIBCompareResult expect;
    } cases[] = {
        {"abc", "ABC", kIgnoreCase, QUIBCompareResult::Equal},
        {"abc", "ABC", TextOptions::None, QUIBCompareResult::Greater},
        {"ABC", "abc", TextOptions::None, QUIBCompareResult::Less},
        {"ab", "abc", TextOptions::None, QUIBCompareResult::Less},
        {"abc", "ab", TextOptions::None, QUIBCompareResult::Greater},
        {"", "", TextOptions::None, QUIBCompareResult::Equal},
        {"", "a", TextOptions::None, QUIBCompareResult::Less},
        {"\xE9", "a", TextOptions::None, QUIBCompareResult::Less},
        {"a", "\xE9", TextOptions::None, QUIBCompareResult::Greater},
        {"\xE9", "\xC9", kIgnoreCase, QUIBCompareResult::Greater}, // no folding beyond ASCII
        {"a", "_", TextOptions::None, QUIBCompareResult::Greater},
        {"a", "_", kIgnoreCase, QUIBCompareResult::Less}, // folded to upper case, A is below _
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " with " << c.right << ", options "
                                        << static_cast<uint32_t>(c.options));
        const QUIBString left(c.left);
        EXPECT_EQ(left.Compare(c.right, c.options), c.expect);
        // The overload that takes a text has to agree with the one for zero-terminated bytes in
        // each row.
        EXPECT_EQ(left.Compare(QUIBString(c.right), c.options), c.expect);
    }
    // The counted form looks past zero bytes.
    EXPECT_EQ(QUIBString("a\0b", 3).Compare("a\0c", 3, TextOptions::None), QUIBCompareResult::Less);
    // The argument is measured up to its terminator and has length 1. The first bytes match, and
    // the text with 3 bytes is the longer one, so it is greater.
    EXPECT_EQ(QUIBString("a\0b", 3).Compare("a"), QUIBCompareResult::Greater);
}

TEST(String, PlusJoinsBothSides) {
    const QUIBString left("ab");
    const QUIBString right("cd");
    EXPECT_EQ(Bytes(left + right), "abcd");
    // The left operand is a plain literal, so this form cannot be a member of the string type.
    EXPECT_EQ(Bytes("xy" + right), "xycd");
    EXPECT_EQ(Bytes(left + "xy"), "abxy");
    // Both sides are the same object, and the join has to read it twice without changing it.
    EXPECT_EQ(Bytes(left + left), "abab");
    EXPECT_EQ(Bytes(QUIBString() + ""), "");
    EXPECT_EQ(Bytes(left), "ab");
}

TEST(String, LockBufferLendsTheBlockOnce) {
    QUIBString text("abc");
    QUIBString copy(text);
    // The block must be private before it is lent, because the borrower writes through the raw
    // pointer and copy would see those writes. During the loan the length is the 63 bytes asked
    // for, not the 3 of the old text.
    char *block = text.LockBuffer(63);
    ASSERT_NE(block, nullptr);
    // A second loan is refused with null while the first is open, and the length checked below
    // shows that the refusal leaves the first loan as it was.
    EXPECT_EQ(text.LockBuffer(10), nullptr);
    EXPECT_EQ(std::string(block, 3), "abc"); // the old bytes stay
    EXPECT_EQ(Bytes(copy), "abc");
    EXPECT_EQ(text.Length(), 63u);

    // The host's buffer-too-small answer: give it back empty, lend a larger one.
    text.UnlockBuffer(0);
    EXPECT_TRUE(text.IsEmpty());
    block = text.LockBuffer(100);
    ASSERT_NE(block, nullptr);
    // The 12 bytes are written, one zero and rest. Given All, UnlockBuffer finds the length itself
    // by stopping at the first zero, so 7 bytes stay and the rest is dropped.
    std::memcpy(block, "written\0rest", 12);
    text.UnlockBuffer(All);
    EXPECT_EQ(Bytes(text), "written");
    EXPECT_EQ(text.CharAt(7), '\0');

    block = text.LockBuffer(20);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789", 10);
    // With an explicit length nothing is searched for: the borrower wrote 10 bytes and no
    // terminator, and UnlockBuffer has to supply it.
    text.UnlockBuffer(10);
    EXPECT_EQ(Bytes(text), "0123456789");

    // Without a loan UnlockBuffer does nothing.
    text.UnlockBuffer(2);
    EXPECT_EQ(Bytes(text), "0123456789");
    // A length beyond the loan is cut to it.
    block = text.LockBuffer(4);
    ASSERT_NE(block, nullptr);
    // The loan was 4 bytes, so 50 is cut to 4. Those are the first four of the earlier ten digits,
    // since lending keeps the bytes that fit.
    text.UnlockBuffer(50);
    EXPECT_EQ(Bytes(text), "0123");
}

// Memory failure leaves every text as it was: the shared case must copy, the
// private case must grow; neither may change anything before it has the block.
TEST(String, FailedAllocationLeavesTheTextUnchanged) {
    // With the terminator, 31 bytes fill the capacity of 32 exactly, so even one more byte needs a
    // new block. This is what makes the private case fail as surely as the shared one.
    const std::string thirtyOne(31, 'x');
    const struct {
        const char *name;
        std::function<void(QUIBString &)> edit;
    } edits[] = {
        {"Append", [](QUIBString &t) { t.Append('!'); }},
        {"Append text", [](QUIBString &t) { t.Append(QUIBString("more")); }},
        {"Insert", [](QUIBString &t) { t.Insert("y", 0); }},
        {"Replace", [](QUIBString &t) { t.Replace(0, 1, "yz", 2); }},
        {"SetLength", [](QUIBString &t) { t.SetLength(40); }},
        {"Reserve", [](QUIBString &t) { t.Reserve(100); }},
        {"LockBuffer", [](QUIBString &t) { t.LockBuffer(64); }},
        {"ReplaceAll", [](QUIBString &t) { t.ReplaceAll("x", QUIBString("yy")); }},
        {"Plus", [](QUIBString &t) { QUIBString joined = t + "z"; }},
    };
    for (const auto &edit : edits) {
        for (bool shared : {true, false}) {
            SCOPED_TRACE(testing::Message() << edit.name << (shared ? ", shared" : ", private full"));
            QUIBString text(thirtyOne.c_str());
            QUIBString copy;
            if (shared) copy = text;
            // Comparing this address afterwards shows that the text still stands on the same
            // block, and not on a new one with equal bytes.
            const char *bytes = text.CText();
            // The result is kept in a local so that the expectations run after the own heap is
            // back; the test framework needs memory as well.
            const bool raised = RaisesWithoutMemory([&] { edit.edit(text); });
            EXPECT_TRUE(raised);
            EXPECT_EQ(Bytes(text), thirtyOne);
            EXPECT_EQ(text.CText(), bytes);
            EXPECT_EQ(text.Capacity(), 32u);
            EXPECT_EQ(text.CharAt(31), '\0');
        }
    }
    // Edits that only need a private copy fail the same way on a shared text.
    const struct {
        const char *name;
        std::function<void(QUIBString &)> edit;
    } copying[] = {
        {"MakeUnique", [](QUIBString &t) { t.MakeUnique(); }},  {"Lowercase", [](QUIBString &t) { t.Lowercase(); }},
        {"Remove", [](QUIBString &t) { t.Remove(0, 1); }},      {"Reverse", [](QUIBString &t) { t.Reverse(); }},
        {"TrimRight", [](QUIBString &t) { t.TrimRight("x"); }},
    };
    for (const auto &edit : copying) {
        SCOPED_TRACE(edit.name);
        // None of these edits makes the text longer, so sharing is the one reason to need a block.
        // The bytes are chosen so that Lowercase, Remove, Reverse and TrimRight would each change
        // something; an edit without effect might not have to copy at all.
        QUIBString text("XYx");
        QUIBString copy(text);
        const bool raised = RaisesWithoutMemory([&] { edit.edit(text); });
        EXPECT_TRUE(raised);
        EXPECT_EQ(Bytes(text), "XYx");
        // The failed edit must also leave the reference in place: the text may not let go of the
        // shared storage before it has its own.
        EXPECT_TRUE(text.SharesStorageWith(copy));
    }
}

} // namespace
