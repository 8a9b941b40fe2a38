// ASCII letter case: only A-Z and a-z fold, and the texts' case tables fold exactly as the shared helpers do.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/ascii.h"
#include "foundation/string.h"

namespace {

using florrim::AsciiEqualIgnoringCase;
using florrim::AsciiLower;
using florrim::AsciiUpper;

// Every byte, against the definition and against QUIBString's tables: a second folding that drifted
// from the first would make a name the module matches one the platform or the host does not.
TEST(AsciiTest, EveryByteFoldsOnlyWhenItIsALetter) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char c = static_cast<char>(byte);
        const bool upper = byte >= 'A' && byte <= 'Z', lower = byte >= 'a' && byte <= 'z';
        EXPECT_EQ(static_cast<unsigned char>(AsciiLower(c)), upper ? byte + 32 : byte);
        EXPECT_EQ(static_cast<unsigned char>(AsciiUpper(c)), lower ? byte - 32 : byte);
        EXPECT_EQ(static_cast<unsigned char>(AsciiLower(c)), florrim::kLowerCaseTable[byte]);
        EXPECT_EQ(static_cast<unsigned char>(AsciiUpper(c)), florrim::kUpperCaseTable[byte]);
    }
}

TEST(AsciiTest, EqualIgnoringCase) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"Index.HTML", "index.html", true},
        {"", "", true},
        {"a", "b", false},
        {"\xC4", "\xE4", false},
        {"@[`{", "@[`{", true},
        {"@", "`", false}, // the bytes beside the letters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        ASSERT_EQ(std::strlen(c.a), std::strlen(c.b));
        EXPECT_EQ(AsciiEqualIgnoringCase(c.a, c.b, std::strlen(c.a)), c.equal);
    }
    // Only the first `length` bytes count.
    EXPECT_TRUE(AsciiEqualIgnoringCase("ABx", "aby", 2));
}

} // namespace
