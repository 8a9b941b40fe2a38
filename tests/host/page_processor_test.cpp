// The page processor against a scripted runner: tag finding, attributes, bodies, host tags, reports.
#include "host/page_processor.h"

#include <florrim/abi.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace florrim::host;

struct RunCall {
    std::string name;
    Attributes attributes;
    std::optional<std::string> body;
};

// Knows "echo" (empty) and "keep" (container). echo answers the value of its
// "out" attribute as output and, when it has "fail", fails with a report.
class ScriptedRunner : public TagRunner {
public:
    std::vector<RunCall> calls;
    std::map<std::string, std::string> variables;

    bool IsModuleTag(std::string_view name, bool *container) const override {
        std::string lower;
        for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        *container = lower == "keep";
        return lower == "echo" || lower == "keep";
    }
    TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                            const std::optional<std::string> &body) override {
        calls.push_back({name, attributes, body});
        TagOutcome outcome;
        for (const auto &[key, value] : attributes) {
            if (key == "out") outcome.output = value;
            if (key == "fail") {
                outcome.result = QUIB_FOURCC('Q', 'I', 'P', 'V');
                outcome.reports.push_back({value, "Fix &quot;it&quot;."});
            }
        }
        if (body) outcome.output += "{" + *body + "}";
        return outcome;
    }
    std::optional<std::string> PageVariable(const std::string &name) const override {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }
};

TEST(PageProcessor, TagsAreFoundAndReplaced) {
    struct Case {
        std::string page, expected;
        size_t runs;
    } cases[] = {
        {"plain <b>text</b> < 3 > 2 <echoes> </echo>", "plain <b>text</b> < 3 > 2 <echoes> </echo>", 0},
        {"a<echo out=\"X\">b", "aXb", 1},
        {"a<ECHO out='X'>b<Echo out=Y>c", "aXbYc", 2},
        {"<echo out=\"a>b\">", "a>b", 1},
        {"<echo out='say \"hi\"'>", "say \"hi\"", 1},
        {"<echo out=\"x\"/>|<echo out=x />", "x|x", 2},
        {"<echo\nout=\"x\"\n>", "x", 1},
        {"<echo out=\"never closed", "<echo out=\"never closed", 0},
        {"<keep>body</keep>!", "{body}!", 1},
        {"<keep>a<keep>b</keep>c</KEEP>!", "{a<keep>b</keep>c}!", 1},
        {"<keep/>x</keep>", "x</keep>", 1},
        {"<keep><echo out=1></keep>", "{<echo out=1>}", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ScriptedRunner runner;
        RenderResult result = PageProcessor(runner, true).Render(c.page);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_EQ(runner.calls.size(), c.runs);
        EXPECT_TRUE(result.failures.empty());
    }
}

TEST(PageProcessor, AttributesKeepOrderRepeatsAndTheNamesAsWritten) {
    ScriptedRunner runner;
    PageProcessor(runner, true).Render("<Echo filter=\"*.txt\" FILTER='files' bare=x/y flag name = \"spaced\">");
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].name, "Echo");
    EXPECT_EQ(runner.calls[0].attributes,
              (Attributes{{"filter", "*.txt"}, {"FILTER", "files"}, {"bare", "x/y"}, {"flag", ""}, {"name", "spaced"}}));
    EXPECT_FALSE(runner.calls[0].body.has_value());
}

TEST(PageProcessor, ModuleOutputIsNotScannedExceptForDatesAndTimes) {
    ScriptedRunner runner;
    runner.variables["v"] = "<b>&";
    const std::string page =
        "<echo out='<echo out=inner><quibVar name=v><quibDate value=\"20020621181344\" format=\"%Y\">'>"
        "|<quibVar name=\"v\">|<quibVar name=\"unset\">|<QUIBTIME value=20020621181344>";
    RenderResult result = PageProcessor(runner, true).Render(page);
    EXPECT_EQ(result.output, "<echo out=inner><quibVar name=v>2002|&lt;b&gt;&amp;||18:13:44");
    EXPECT_EQ(runner.calls.size(), 1u);
    EXPECT_TRUE(result.failures.empty());
}

TEST(PageProcessor, FailuresAreShownInPlaceAsEscapedText) {
    ScriptedRunner runner;
    const std::string page = "a\nb <echo out=\"partial\" fail=\"An &lt;echo&gt; <script>\">c";
    RenderResult shown = PageProcessor(runner, true).Render(page);
    EXPECT_EQ(shown.output,
              "a\nb partial<div class=\"florrim-error\"><strong>&lt;echo&gt; failed (QIPV)</strong> "
              "An &lt;echo&gt; &lt;script&gt; <em>Fix &quot;it&quot;.</em></div>c");
    ASSERT_EQ(shown.failures.size(), 1u);
    EXPECT_EQ(shown.failures[0].line, 2u);
    EXPECT_EQ(shown.failures[0].code, "QIPV");
    EXPECT_EQ(shown.failures[0].message, "An <echo> <script>");
    EXPECT_EQ(shown.failures[0].suggestion, "Fix \"it\".");

    RenderResult quiet = PageProcessor(runner, false).Render(page);
    EXPECT_EQ(quiet.output, "a\nb partialc");
    EXPECT_EQ(quiet.failures.size(), 1u);
}

TEST(PageProcessor, HostTagProblemsAreFailures) {
    struct Case {
        std::string page, message;
    } cases[] = {
        {"<keep>no end", "has no closing </keep> tag"},
        {"<quibVar>", "has no name"},
        {"<quibDate value=\"yesterday\">", "is not a date"},
        {"<echo out='<quibTime value=1>'>", "is not a date"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ScriptedRunner runner;
        RenderResult result = PageProcessor(runner, false).Render(c.page);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].code, "host");
        EXPECT_NE(result.failures[0].message.find(c.message), std::string::npos) << result.failures[0].message;
    }
}

}  // namespace

namespace {

// The host's own tags in a container's body are replaced before the module
// gets the body; a variable printed there is escaped; module tags stay text.
TEST(PageProcessor, HostTagsInAContainersBodyAreExpandedFirst) {
    struct Case {
        std::string page, body;
        size_t failures;
    } cases[] = {
        {"<keep>Hi <quibVar name=\"who\">!</keep>", "Hi &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co!", 0},
        {"<keep><QUIBVAR name='missing'>|<echo out=1></keep>", "|<echo out=1>", 0},
        {"<keep><quibDate value=\"20020621181344\" format=\"%Y-%m-%d\"></keep>", "2002-06-21", 0},
        {"<keep>\n\n<quibVar></keep>", "\n\n", 1},
        {"<keep>plain</keep>", "plain", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ScriptedRunner runner;
        runner.variables["who"] = "<script>alert(\"x\")</script> & co";
        RenderResult result = PageProcessor(runner, false).Render(c.page);
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_EQ(runner.calls[0].body, c.body);
        ASSERT_EQ(result.failures.size(), c.failures);
        if (c.failures != 0) {
            EXPECT_EQ(result.failures[0].line, 3u);  // the line of the tag in the body
        }
    }
}

}  // namespace
