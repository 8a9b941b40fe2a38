// The loop tag and {name} in attribute values, through the page processor against a scripted runner.
#include "host/loop.h"
#include "host/page_processor.h"
#include "host/substitution.h"

#include <florrim/abi.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace florrim::host;

// Knows "echo", which answers its "out" attribute and fails with "fail", and the container "keep".
class Runner : public TagRunner {
public:
    std::vector<Attributes> calls;
    std::map<std::string, std::string> variables;

    bool IsModuleTag(std::string_view name, bool *container) const override {
        *container = name == "keep";
        return name == "echo" || name == "keep";
    }
    TagOutcome RunModuleTag(const std::string &, const Attributes &attributes,
                            const std::optional<std::string> &body) override {
        calls.push_back(attributes);
        TagOutcome outcome;
        for (const auto &[key, value] : attributes) {
            if (key == "out") outcome.output = value;
            if (key == "fail") {
                outcome.result = QUIB_FOURCC('Q', 'I', 'P', 'V');
                outcome.reports.push_back({value, ""});
            }
        }
        if (body) outcome.output += "(" + *body + ")";
        return outcome;
    }
    std::optional<std::string> PageVariable(const std::string &name) const override {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }
};

TEST(Substitution, ReplacesNamesInnermostFirst) {
    const std::map<std::string, std::string> variables = {
        {"i", "3"}, {"posts_3_name", "a<b>.html"}, {"x", "y"}, {"y", "why"}, {"n.1-a_b", "ok"}};
    const VariableLookup lookup = [&](const std::string &name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"{i}", "3"},
        {"posts/{posts_{i}_name}", "posts/a<b>.html"}, // the value as it is; the tag that prints it escapes
        {"{i}{i}-{x}", "33-y"},
        {"{{x}}", "why"},
        {"{n.1-a_b}", "ok"},
        // Braces that enclose no name are text.
        {"{", "{"},
        {"}", "}"},
        {"{}", "{}"},
        {"{ i }", "{ i }"},
        {"a{b c}{i}", "a{b c}3"},
        {"{i", "{i"},
        {"{{i}", "{3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in, error;
        ASSERT_TRUE(SubstituteVariables(text, lookup, error)) << error;
        EXPECT_EQ(text, c.out);
    }
    for (const std::string missing : {"{nope}", "a{i}{nope}", "{posts_{x}_name}"}) {
        SCOPED_TRACE(missing);
        std::string text = missing, error;
        EXPECT_FALSE(SubstituteVariables(text, lookup, error));
        EXPECT_EQ(text, missing);
        EXPECT_NE(error.find("is not set"), std::string::npos) << error;
    }
}

struct PageCase {
    std::string page, expected;
    size_t failures;
};

void RenderCases(Runner &runner, const std::vector<PageCase> &cases) {
    for (const PageCase &c : cases) {
        SCOPED_TRACE(c.page);
        PageProcessor processor(runner, false);
        RenderResult result = processor.Render(c.page);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_EQ(result.failures.size(), c.failures);
        for (const Failure &failure : result.failures)
            EXPECT_EQ(failure.code, "host") << failure.message;
    }
}

TEST(Loop, RendersTheBodyOncePerRound) {
    Runner runner;
    runner.variables = {{"n", "3"}, {"zero", "0"}, {"v_1", "a"}, {"v_2", "b&"}, {"v_3", "c"}, {"i", "page i"}};
    RenderCases(
        runner,
        {
            {"<quibLoop count=\"n\" index=\"i\">[<quibVar name=\"i\">:<quibVar name=\"v_{i}\">]</quibLoop>",
             "[1:a][2:b&amp;][3:c]", 0},
            {"<QUIBLOOP count='n'><echo out='{v_{i}};'></quibloop>", "a;b&;c;", 0},
            {"<quibLoop count=\"2\" index=\"k\"><quibVar name=\"k\"></quibLoop>", "12", 0},
            {"<quibLoop count=\"zero\">never</quibLoop>after", "after", 0},
            // Nested loops; an inner index of the same name hides the outer one.
            {"<quibLoop count='2' index='a'><quibLoop count='2' index='b'>{<quibVar name='a'><quibVar name='b'>}"
             "</quibLoop></quibLoop>",
             "{11}{12}{21}{22}", 0},
            {"<quibLoop count='2'><quibLoop count='1'><quibVar name='i'></quibLoop></quibLoop>", "11", 0},
            // The index is gone after the loop: the page's variable shows again.
            {"<quibLoop count='1'></quibLoop><quibVar name='i'>", "page i", 0},
            // A module container inside the body gets the body as written, once per round.
            {"<quibLoop count='2'><keep out='{i}'>{i}</keep></quibLoop>", "1({i})2({i})", 0},
            // The host's tags in a container's body are expanded before the module gets it, {name} included.
            {"<quibLoop count='2'><keep out='x'><quibVar name='v_{i}'></keep></quibLoop>", "x(a)x(b&amp;)", 0},
            {"<quibLoop count='n'/>x", "x", 0},
        });
}

TEST(Loop, FailuresAreReportedAndNothingRuns) {
    Runner runner;
    runner.variables = {{"n", "2"}, {"word", "two"}, {"huge", "100001"}, {"neg", "-1"}};
    RenderCases(runner, {
                            {"<quibLoop count=\"missing\">x</quibLoop>after", "after", 1},
                            {"<quibLoop>x</quibLoop>", "", 1},
                            {"<quibLoop count=\"word\">x</quibLoop>", "", 1},
                            {"<quibLoop count=\"neg\">x</quibLoop>", "", 1},
                            {"<quibLoop count=\"huge\">x</quibLoop>", "", 1},
                            {"<quibLoop count=\"n\" index=\"a b\">x</quibLoop>", "", 1},
                            {"<quibLoop count=\"n\">x", "x", 1},
                            // A missing variable in an attribute: the tag does not run, a loop's body neither.
                            {"<echo out=\"{nope}\">.", ".", 1},
                            {"<keep out=\"{nope}\">body</keep>.", ".", 1},
                            {"<quibLoop count=\"{nope}\">x</quibLoop>.", ".", 1},
                            {"<quibLoop count=\"n\"><echo out=\"{v_{i}}\"></quibLoop>.", ".", 2},
                        });
    EXPECT_TRUE(runner.calls.empty());

    {
        // Nested loops multiply; the page's rounds in all are bounded, and a loop that meets the bound says so once.
        PageProcessor bounded(runner, false);
        runner.variables["k"] = "1000";
        const RenderResult nested =
            bounded.Render("<quibLoop count='k' index='a'><quibLoop count='k' index='b'><quibLoop count='k' index='c'>"
                           "</quibLoop></quibLoop></quibLoop>after");
        EXPECT_EQ(nested.output, "after");
        // Which loops meet the bound depends on where it falls; at most each of the three.
        ASSERT_GE(nested.failures.size(), 1u);
        ASSERT_LE(nested.failures.size(), 3u);
        for (const Failure &failure : nested.failures) {
            EXPECT_NE(failure.message.find("1000000 rounds in all"), std::string::npos) << failure.message;
        }
    }

    {
        // A short page with a long body must not render gigabytes within the round bounds: a loop stops
        // once it has rendered kMaxLoopBytes, and says so once.
        PageProcessor bounded(runner, false);
        runner.variables["long"] = std::string(65536, 'x');
        const RenderResult big = bounded.Render("<quibLoop count='100000'><quibVar name='long'></quibLoop>after");
        EXPECT_GT(big.output.size(), kMaxLoopBytes);
        EXPECT_LE(big.output.size(), kMaxLoopBytes + 2 * 65536);
        EXPECT_EQ(big.output.substr(big.output.size() - 5), "after");
        ASSERT_EQ(big.failures.size(), 1u);
        EXPECT_NE(big.failures[0].message.find("the most one loop renders"), std::string::npos);

        // Rounds that report failures stop the same way, and so does a page that renders its loop
        // bodies (which may print nothing at all) too many times over.
        PageProcessor failing(runner, false);
        const RenderResult failures = failing.Render("<quibLoop count='100000'><quibVar></quibLoop>");
        EXPECT_EQ(failures.failures.size(), kMaxLoopFailures + 2);
        EXPECT_NE(failures.failures.back().message.find("the most one loop renders"), std::string::npos);
        PageProcessor scanning(runner, false);
        const std::string quiet = "<quibVar name='unset' pad='" + std::string(1000, 'x') + "'>"; // prints nothing
        const RenderResult scanned = scanning.Render(
            "<quibLoop count='1000' index='a'><quibLoop count='1000' index='b'>" + quiet + "</quibLoop></quibLoop>");
        ASSERT_GE(scanned.failures.size(), 1u);
        EXPECT_NE(scanned.failures.back().message.find("bytes of their bodies in all"), std::string::npos);
    }

    PageProcessor processor(runner, false);
    const RenderResult result =
        processor.Render("one\n<quibLoop count='n'>\n\n<echo fail='bad' out='{i}'>\n</quibLoop>");
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].line, 4u); // the page's line, not the body's
    EXPECT_EQ(result.failures[1].line, 4u);
    EXPECT_EQ(result.output, "one\n\n\n1\n\n\n2\n");

    // Where an attribute is written into the page as it is, the value is escaped; elsewhere it is data.
    runner.variables["name"] = "<b>&";
    PageProcessor escaping(runner, false);
    runner.calls.clear();
    EXPECT_EQ(escaping.Render("<quibDate value=\"20020621181344\" format=\"{name} %Y\">").output,
              "&lt;b&gt;&amp; 2002");
    EXPECT_EQ(escaping.Render("<echo out=\"{name}\" delimiter=\"{name}\" Format=\"{name}\">").output, "<b>&");
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0],
              (Attributes{{"out", "<b>&"}, {"delimiter", "&lt;b&gt;&amp;"}, {"Format", "&lt;b&gt;&amp;"}}));
    EXPECT_EQ(escaping.Render("<quibVar name=\"{name}\">").output, ""); // a variable named "<b>&": not set
    runner.calls.clear();

    PageProcessor shown(runner, true);
    EXPECT_EQ(shown.Render("<echo out=\"{a&b}\">").output, "{a&b}"); // not a name: text, passed as written
    EXPECT_EQ(shown.Render("<echo out=\"{n<}\">").output, "{n<}");
    EXPECT_EQ(shown.Render("<quibVar name=\"{missing}\">").output,
              "<div class=\"florrim-error\"><strong>&lt;quibVar&gt; failed (host)</strong> the page variable "
              "&quot;missing&quot; is not set <em>Set the page variable before this tag, or correct its name.</em>"
              "</div>");
}

// Without braces or loops a page renders as it always has.
TEST(Loop, PagesWithoutThemAreUnchanged) {
    Runner runner;
    runner.variables = {{"x", "1"}};
    RenderCases(runner,
                {
                    {"<echo out=\"{\">", "{", 0},
                    {"<echo out=\"a { b } c\">", "a { b } c", 0},
                    {"<p title=\"{x}\">{x}</p>", "<p title=\"{x}\">{x}</p>", 0}, // not a host or module tag: text
                    {"{x} <quibVar name=\"x\">", "{x} 1", 0},
                });
}

} // namespace
