// Request text in log lines: nothing a client sends can end a line, drive a terminal or close a quoted field.
#include "host/server/access_log.h"
#include "host/server/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using florrim::host::EscapeLogText;
using florrim::host::LogField;

TEST(LogTextTest, BytesOutsidePrintableAsciiAreEscapedAndQuotesOnlyInQuotedFields) {
    struct Case {
        std::string text, bare, quoted;
    } cases[] = {
        {"/index.html?a=1&b=%0a", "/index.html?a=1&b=%0a", "/index.html?a=1&b=%0a"},
        {"/a\nflorrim-host: forged", "/a\\x0Aflorrim-host: forged", "/a\\x0Aflorrim-host: forged"},
        {"a\r\nb", "a\\x0D\\x0Ab", "a\\x0D\\x0Ab"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F", "\\x1B[31mred\\x7F"},
        {"caf\xc3\xa9 \x9b", "caf\\xC3\\xA9 \\x9B", "caf\\xC3\\xA9 \\x9B"},
        {"say \"hi\"", "say \"hi\"", "say \\\"hi\\\""},
        {"C:\\site\\a.txt", "C:\\site\\a.txt", "C:\\x5Csite\\x5Ca.txt"},
        {"ends in \\\"", "ends in \\\"", "ends in \\x5C\\\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EscapeLogText(c.text, LogField::Bare), c.bare) << c.bare;
        EXPECT_EQ(EscapeLogText(c.text, LogField::Quoted), c.quoted) << c.bare;
        // Escaped text is printable ASCII, so escaping it again as a bare text changes nothing.
        EXPECT_EQ(EscapeLogText(c.bare, LogField::Bare), c.bare);
    }
}

} // namespace
