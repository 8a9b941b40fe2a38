// Tests of QUIBDelimitedText: field splitting with empty fields kept.
#include "foundation/delimited_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using florrim::All;
using florrim::kIgnoreCase;
using florrim::TextOptions;

namespace {

std::vector<std::string> Fields(const QUIBDelimitedText &split) {
    std::vector<std::string> fields;
    for (uint32_t i = 0; i < split.FieldCount(); ++i) {
        const QUIBString field = split.Field(i);
        fields.emplace_back(field.CText(), field.Length());
    }
    return fields;
}

TEST(DelimitedText, SplitsAtEveryOccurrenceKeepingEmptyFields) {
    const struct {
        const char *text;
        const char *separator;
        TextOptions options;
        std::vector<std::string> expect;
    } cases[] = {
        {"", ",", TextOptions::None, {}},
        {"abc", "", TextOptions::None, {}},
        {",", ",", TextOptions::None, {"", ""}},
        {"a,", ",", TextOptions::None, {"a", ""}},
        {",a", ",", TextOptions::None, {"", "a"}},
        {"a,b,,c", ",", TextOptions::None, {"a", "b", "", "c"}},
        {"abc", ",", TextOptions::None, {"abc"}},
        {"aaa", "aa", TextOptions::None, {"", "a"}}, // occurrences do not overlap
        {"a::b", "::", TextOptions::None, {"a", "b"}},
        {"C:\\a\\\\b", "\\", TextOptions::None, {"C:", "a", "", "b"}},
        {"aXbxc", "x", TextOptions::None, {"aXb", "c"}},
        {"aXbxc", "x", kIgnoreCase, {"a", "b", "c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" at \"" << c.separator << "\"");
        const QUIBDelimitedText split(c.text, c.separator, c.options);
        EXPECT_EQ(Fields(split), c.expect);
        EXPECT_TRUE(split.Field(split.FieldCount()).IsEmpty());
        EXPECT_TRUE(split.Field(All).IsEmpty());
    }
}

TEST(DelimitedText, ManyFieldsAreFoundInOrder) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + ";";
    const QUIBDelimitedText split(QUIBString(text.c_str()), QUIBString(";"));
    ASSERT_EQ(split.FieldCount(), 1001u);
    EXPECT_EQ(split.Field(0).Compare("0"), QUIBCompareResult::Equal);
    EXPECT_EQ(split.Field(999).Compare("999"), QUIBCompareResult::Equal);
    EXPECT_TRUE(split.Field(1000).IsEmpty());
}

} // namespace
