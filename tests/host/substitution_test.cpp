// What a visitor's value may become in a location attribute, {name} and {name:path}, against a table of values.
#include "host/substitution.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace florrim::host;

// Checks SubstituteAttributes against values that do and don't belong to the visitor, looking at
// the rewritten attributes or at the refusal. Variables supplies the two callbacks the call needs,
// one answering values and one saying which names are the visitor's. Substituted wraps one call
// for the large table, which runs under four location attributes. The other tests call directly,
// for the exact report and for attributes that are not locations.
struct Variables {
    std::map<std::string, std::string> values;
    std::map<std::string, bool> visitor;
    // The returned function keeps a pointer to this object, so the object must outlive it. An
    // unset name answers nullopt, which is different from a variable set to empty text.
    VariableLookup Lookup() const {
        return [this](const std::string &name) -> std::optional<std::string> {
            auto found = values.find(name);
            if (found == values.end()) return std::nullopt;
            return found->second;
        };
    }
    // A name missing from the map counts as the site's own. The count comes first because at()
    // throws for a missing key.
    VisitorCheck Visitor() const {
        return [this](const std::string &name) { return visitor.count(name) != 0 && visitor.at(name); };
    }
};

// One attribute with the visitor's value `v` in it; answers the attribute's
// value on success, or "REFUSED: " and the message.
std::string Substituted(const std::string &attribute, const std::string &text, const std::string &v) {
    Variables variables;
    // The same text is stored as the visitor's url.v and as the site's own variable, so rows can
    // compare the two. The last two serve nested names: with value "n", {{url.v}} first becomes
    // {n} and then "v"; with "up" it ends as "../x", which is refused although up itself is not
    // marked as the visitor's.
    variables.values = {{"url.v", v}, {"site", v}, {"n", "v"}, {"up", "../x"}};
    variables.visitor = {{"url.v", true}};
    // The first attribute is no location and would substitute without trouble. If it were
    // rewritten before the second is refused, the comparison with the copy below would fail.
    Attributes attributes = {{"other", "kept {site}"}, {attribute, text}};
    const Attributes before = attributes;
    SubstitutionError error;
    if (!SubstituteAttributes(attributes, variables.Lookup(), variables.Visitor(), error)) {
        EXPECT_EQ(attributes, before) << "a refusal changes no attribute";
        // Only the message is returned to the caller, so the suggestion has to be checked here for
        // each refused row.
        EXPECT_FALSE(error.suggestion.empty());
        return "REFUSED: " + error.message;
    }
    // The site's value goes in unaltered beside the tested attribute whenever the call succeeds.
    EXPECT_EQ(attributes[0].second, "kept " + v);
    return attributes[1].second;
}

TEST(VisitorValuesInLocations, OneNameUnlessWrittenAsAPath) {
    struct Case {
        // std::string rather than a plain pointer, so that a value can hold a zero byte, as the
        // three-byte "a\0b" row does.
        std::string text, value;
        const char *expected; // nullptr: refused
        // A fragment the refusal must contain, not the whole message. Accepted rows leave it
        // empty, and it is not read for them.
        const char *why = "";
    } cases[] = {
        {"/docs/{url.v}", "report.txt", "/docs/report.txt"},
        {"/docs/{url.v}", "Name with spaces.txt", "/docs/Name with spaces.txt"},
        {"/docs/{url.v}", "..config", "/docs/..config"},
        {"/docs/{url.v}", "caf\xC3\xA9", "/docs/caf\xC3\xA9"},
        {"/docs/{url.v}", "com10", "/docs/com10"},
        {"/docs/{url.v}", "../config.txt", nullptr, "it holds \"/\""},
        {"/docs/{url.v}", "/etc/passwd", nullptr, "it holds \"/\""},
        {"/docs/{url.v}", "a/b", nullptr, "it holds \"/\""},
        {"/docs/{url.v}", "..\\config.txt", nullptr, "it holds \"\\\""},
        {"/docs/{url.v}", "..", nullptr, "it is \"..\""},
        {"/docs/{url.v}", ".", nullptr, "it is \".\""},
        {"/docs/{url.v}", "", nullptr, "it is empty"},
        {"/docs/{url.v}", "c:x", nullptr, "it holds \":\""},
        {"/docs/{url.v}", "a\nb", nullptr, "control byte"},
        {"/docs/{url.v}", std::string("a\0b", 3), nullptr, "control byte"},
        {"/docs/{url.v}", "a\x7F", nullptr, "control byte"},
        {"/docs/{url.v}", "NUL", nullptr, "reserves for a device"},
        {"/docs/{url.v}", "con.txt", nullptr, "reserves for a device"},
        {"/docs/{url.v}", "Lpt9.log", nullptr, "reserves for a device"},
        {"/docs/{url.v}", "COM1", nullptr, "reserves for a device"},
        // The piece may be part of a name the page writes, never climb out of it.
        {"/docs/.{url.v}", ".", nullptr, "it is \".\""},
        {"/docs/{url.v}{url.v}", ".", nullptr, "it is \".\""},
        // {name:path}: pieces below the folder.
        {"/docs/{url.v:path}", "2026/report.txt", "/docs/2026/report.txt"},
        {"/docs/{url.v:path}", "report.txt", "/docs/report.txt"},
        {"/docs/{url.v:path}", "../config.txt", nullptr, "it holds \"..\" as a piece"},
        {"/docs/{url.v:path}", "a/../../x", nullptr, "it holds \"..\" as a piece"},
        {"/docs/{url.v:path}", "a/./b", nullptr, "it holds \".\" as a piece"},
        {"/docs/{url.v:path}", "/etc/passwd", nullptr, "it begins with \"/\""},
        {"/docs/{url.v:path}", "a//b", nullptr, "empty piece"},
        {"/docs/{url.v:path}", "a/", nullptr, "empty piece"},
        {"/docs/{url.v:path}", "", nullptr, "it is empty"},
        {"/docs/{url.v:path}", "a\\..\\b", nullptr, "it holds \"\\\""},
        {"/docs/{url.v:path}", "c:/x", nullptr, "it holds \":\""},
        {"/docs/{url.v:path}", "a/aux/b", nullptr, "reserves for a device"},
        {"/docs/{url.v:path}", "a/\tb", nullptr, "control byte"},
        // The site's own variable, :path or not, goes in as it is.
        {"/docs/{site}", "../config.txt", "/docs/../config.txt"},
        {"/docs/{site:path}", "../config.txt", "/docs/../config.txt"},
        // A name built from a visitor's value is the visitor's choice.
        {"/docs/{{url.v}}", "n", "/docs/v"},
        {"/docs/{u{site}}", "rl.v", "/docs/rl.v"},
        {"/docs/{{url.v}}", "up", nullptr, "it holds \"/\""},
        // Not a substitution: kept as written.
        {"/docs/{url.v:Path}", "..", "/docs/{url.v:Path}"},
        {"/docs/{url.v:}", "..", "/docs/{url.v:}"},
    };
    // The mixed capitals matter: a location attribute has to be recognised in any of these
    // spellings, or the refused rows would pass their values through.
    for (const char *attribute : {"fileLocation", "ITEMLOCATION", "targetLocation", "folderlocation"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(attribute) + "=\"" + c.text + "\" with \"" + c.value + "\"");
            const std::string result = Substituted(attribute, c.text, c.value);
            if (c.expected != nullptr) {
                EXPECT_EQ(result, c.expected);
                continue;
            }
            // rfind with position 0 tests only the beginning of the text. The check stops before
            // the variable's name, because nested rows reach other variables than url.v.
            EXPECT_EQ(result.rfind("REFUSED: the value of ", 0), 0u) << result;
            // The attribute must be reported in the spelling it was given, so ITEMLOCATION stays
            // in capitals.
            EXPECT_NE(result.find(std::string(") may not be used in ") + attribute + ": "), std::string::npos)
                << result;
            EXPECT_NE(result.find(c.why), std::string::npos) << result;
        }
    }
}

TEST(VisitorValuesInLocations, TheReportNamesTheVariableTheValueAndTheWayOut) {
    Variables variables;
    // form.p is 302 bytes: 300 letters, a slash and a control byte. Written as {form.p:path} the
    // slash is allowed, which leaves the control byte at the very end as the reason to refuse.
    variables.values = {{"url.doc", "../config.txt"}, {"form.p", std::string(300, 'x') + "/\x01"}};
    variables.visitor = {{"url.doc", true}, {"form.p", true}};
    Attributes attributes = {{"fileLocation", "/docs/{url.doc}"}};
    SubstitutionError error;
    ASSERT_FALSE(SubstituteAttributes(attributes, variables.Lookup(), variables.Visitor(), error));
    EXPECT_EQ(error.message, "the value of url.doc (\"../config.txt\") may not be used in fileLocation: it holds "
                             "\"/\"; a visitor's value in a location is one name (write {url.doc:path} to allow a "
                             "path below the folder)");
    // A long value is cut short in the report; a control byte is shown as \xNN.
    attributes = {{"itemLocation", "{form.p:path}"}};
    ASSERT_FALSE(SubstituteAttributes(attributes, variables.Lookup(), variables.Visitor(), error));
    EXPECT_LT(error.message.size(), 400u);
    // The dots stand after the closing quote, which tells a shortened value from one that really
    // ends in dots. The reason still names the control byte, though the cut leaves it out of the
    // quoted part.
    EXPECT_NE(error.message.find("xxx\"...) may not be used in itemLocation: it holds a control byte"),
              std::string::npos)
        << error.message;
    attributes = {{"fileLocation", "{form.p}"}, {"format", "{url.doc}"}};
    // Short enough to be shown whole, so the escaped form of the byte appears in the report as
    // four characters: a backslash, x, 0 and 1.
    variables.values["form.p"] = "a\x01";
    ASSERT_FALSE(SubstituteAttributes(attributes, variables.Lookup(), variables.Visitor(), error));
    EXPECT_NE(error.message.find("(\"a\\x01\")"), std::string::npos) << error.message;
}

TEST(VisitorValuesInLocations, OtherAttributesTakeThemAsBeforeAndTheTagIsMarked) {
    Variables variables;
    // In the first row this one value becomes "../&lt;b&gt;" in text but stays "../<b>" in
    // pattern. Its "../" is accepted in both, since neither is a location.
    variables.values = {{"url.q", "../<b>"}, {"site", "x"}};
    variables.visitor = {{"url.q", true}};
    struct Case {
        Attributes attributes, expected;
        // Whether a visitor's value went into the tag, as answered through the optional last
        // argument.
        bool took;
    } cases[] = {
        {{{"text", "{url.q}"}, {"pattern", "{url.q}"}}, {{"text", "../&lt;b&gt;"}, {"pattern", "../<b>"}}, true},
        {{{"fileLocation", "/a/{site}"}, {"text", "{site}"}}, {{"fileLocation", "/a/x"}, {"text", "x"}}, false},
        {{{"fileLocation", "/a/b"}}, {{"fileLocation", "/a/b"}}, false},
    };
    // Not const, because the call rewrites the row's attributes in place.
    for (Case &c : cases) {
        SCOPED_TRACE(c.attributes[0].first + "=" + c.attributes[0].second);
        SubstitutionError error;
        // Starts as the opposite of the expected answer, so a call that never sets it fails, also
        // where false is expected.
        bool took = !c.took;
        ASSERT_TRUE(SubstituteAttributes(c.attributes, variables.Lookup(), variables.Visitor(), error, &took))
            << error.message;
        EXPECT_EQ(c.attributes, c.expected);
        EXPECT_EQ(took, c.took);
    }
    // A variable that is not set keeps its own report.
    Attributes missing = {{"fileLocation", "/a/{nothing}"}};
    SubstitutionError error;
    ASSERT_FALSE(SubstituteAttributes(missing, variables.Lookup(), variables.Visitor(), error));
    // Unset is not the same as empty: an empty visitor's value in a location is refused with "it
    // is empty" in the table above.
    EXPECT_EQ(error.message, "the page variable \"nothing\" is not set");
    EXPECT_EQ(error.suggestion, "Set the page variable before this tag, or correct its name.");
}

} // namespace
