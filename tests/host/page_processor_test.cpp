// The page processor against a scripted runner: tag finding, attributes, bodies, host tags, reports.
#include "host/page_processor.h"

#include "host/page_checks.h"

#include <florrim/abi.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace florrim::host;

// Renders small pages through PageProcessor with a ScriptedRunner in place of a real module. The
// runner decides which names are module tags, records each run as a RunCall, and builds its answer
// from the tag's own attributes, so a page's text scripts its own output and failures. The tests
// then compare the rendered text, the recorded calls and the reported failures. Each render uses
// its own runner except where one page is rendered twice to compare shown and hidden failures.
struct RunCall {
    std::string name;
    Attributes attributes;
    std::optional<std::string> body;
};

// Knows "echo" and quibGetFileInfo (empty) and "keep" (container). echo
// answers the value of its "out" attribute as output and, when it has "fail",
// fails with a report; quibGetFileInfo does the same. When `written` is set,
// what the page had received when each tag ran is kept in `writtenBefore`.
class ScriptedRunner : public TagRunner {
public:
    // One entry per run in page order; its size tells whether a tag ran at all.
    std::vector<RunCall> calls;
    std::map<std::string, std::string> variables;
    // Not owned: the string must outlive the render. It is the one the sink appends to.
    const std::string *written = nullptr;
    std::vector<std::string> writtenBefore;

    bool IsModuleTag(std::string_view name, bool *container) const override {
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        *container = lower == "keep";
        return lower == "echo" || lower == "keep" || lower == "quibgetfileinfo";
    }
    TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                            const std::optional<std::string> &body) override {
        calls.push_back({name, attributes, body});
        if (written != nullptr) writtenBefore.push_back(*written);
        TagOutcome outcome;
        for (const auto &[key, value] : attributes) {
            if (key == "out") outcome.output = value;
            if (key == "fail") {
                outcome.result = QUIB_FOURCC('Q', 'I', 'P', 'V');
                outcome.reports.push_back({value, "Fix \"it\"."});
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

// The failures that are not warnings: what these tests are about (the
// warnings have their own table below).
std::vector<Failure> Errors(const std::vector<Failure> &failures) {
    std::vector<Failure> errors;
    for (const Failure &failure : failures) {
        if (!failure.warning) errors.push_back(failure);
    }
    return errors;
}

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
        EXPECT_TRUE(Errors(result.failures).empty());
    }
}

TEST(PageProcessor, AttributesKeepOrderRepeatsAndTheNamesAsWritten) {
    ScriptedRunner runner;
    // One tag covers the attribute forms: double quotes, single quotes, no quotes with a slash
    // inside, no value, and spaces around the equals sign.
    PageProcessor(runner, true).Render("<Echo filter=\"*.txt\" FILTER='files' bare=x/y flag name = \"spaced\">");
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].name, "Echo");
    // Names that differ in letter case stay two entries in page order, and "flag" arrives with an
    // empty value. Merging or sorting here would lose what a module may ask for by occurrence or
    // index.
    EXPECT_EQ(
        runner.calls[0].attributes,
        (Attributes{{"filter", "*.txt"}, {"FILTER", "files"}, {"bare", "x/y"}, {"flag", ""}, {"name", "spaced"}}));
    EXPECT_FALSE(runner.calls[0].body.has_value());
}

TEST(PageProcessor, ModuleOutputIsNotScannedExceptForTheDatesOfGetFileInfo) {
    ScriptedRunner runner;
    runner.variables["v"] = "<b>&";
    const std::string page =
        "<echo out='<echo out=inner><quibVar name=v><quibDate value=\"20020621181344\" format=\"%Y\">'>"
        "|<quibGetFileInfo out='<quibDate value=\"20020621181344\" format=\"%Y\"><echo out=x>'>"
        "|<quibVar name=\"v\">|<quibVar name=\"unset\">|<QUIBTIME value=20020621181344>";
    RenderResult result = PageProcessor(runner, true).Render(page);
    EXPECT_EQ(result.output, "<echo out=inner><quibVar name=v><quibDate value=\"20020621181344\" format=\"%Y\">"
                             "|2002<echo out=x>|&lt;b&gt;&amp;||18:13:44");
    EXPECT_EQ(runner.calls.size(), 2u);
    EXPECT_TRUE(Errors(result.failures).empty());
}

// The sink gets the text before a tag before the tag runs, and the same page
// as a render to a string.
TEST(PageProcessor, TheSinkGetsThePageInOrderAsItIsRendered) {
    const std::string page = "a\n<echo out=X fail=\"bad\">b<echo out=Y>c";
    ScriptedRunner whole;
    // The render to a string gives the reference that the sink's text and failure message are held
    // against.
    RenderResult expected = PageProcessor(whole, true).Render(page);

    std::string written;
    StringSink sink(written);
    ScriptedRunner runner;
    // Must be set before Render, or the runner records nothing in writtenBefore.
    runner.written = &written;
    std::vector<Failure> failures = PageProcessor(runner, true).Render(page, sink);
    EXPECT_EQ(written, expected.output);
    ASSERT_EQ(runner.writtenBefore.size(), 2u);
    EXPECT_EQ(runner.writtenBefore[0], "a\n");
    // When the second tag runs, the first tag's output, its failure report and the text "b" after
    // it have already reached the sink.
    EXPECT_EQ(runner.writtenBefore[1],
              "a\nX<div class=\"florrim-error\"><strong>&lt;echo&gt; failed (QIPV)</strong> bad "
              "<em>Fix &quot;it&quot;.</em></div>b");
    ASSERT_EQ(failures.size(), 1u);
    // The tag stands after one line feed, so its line is 2: lines count from 1.
    EXPECT_EQ(failures[0].line, 2u);
    EXPECT_EQ(failures[0].message, expected.failures[0].message);
}

TEST(PageProcessor, ReportsNameTheirLineOnALongPage) {
    std::string page;
    const std::vector<size_t> failing = {1, 2, 5000, 99999, 100000};
    for (size_t line = 1; line <= 100000; ++line) {
        bool fails = false;
        for (size_t f : failing)
            fails = fails || f == line;
        page += fails ? "<echo fail=x> <keep>x</keep>" : "text <quibVar name=v> <keep>x</keep>";
        if (line != 100000) page += "\n";
    }
    ScriptedRunner runner;
    const std::vector<Failure> errors = Errors(PageProcessor(runner, false).Render(page).failures);
    ASSERT_EQ(errors.size(), failing.size());
    for (size_t i = 0; i < failing.size(); ++i)
        EXPECT_EQ(errors[i].line, failing[i]);
}

// Pages that are not well formed: every byte of them stays, nothing runs that
// was not a whole tag, and a container or comment never closed is reported.
TEST(PageProcessor, MalformedPagesAndComments) {
    struct Case {
        std::string page, expected;
        size_t runs, failures;
    } cases[] = {
        // A tag without '>' ends at the next unquoted '<': it is text, the next tag runs.
        {"<echo out=\"x\" <echo out=y>!", "<echo out=\"x\" y!", 1, 0},
        {"<echo out=x<echo out=y>", "<echo out=xy", 1, 0},
        {"<echo out=\"a<b\">", "a<b", 1, 0},
        {"<quibVar name=\"v\"\n<quibVar name=\"v\">", "<quibVar name=\"v\"\nV", 0, 0},
        // Containers never closed: each reported, the text between them kept.
        {"<keep>a<keep>b", "ab", 0, 2},
        {"<keep>a<keep>b</keep>c", "a{b}c", 1, 1},
        // HTML comments are text; nothing in them runs.
        {"a<!-- <echo out=X> -->b<echo out=Y>", "a<!-- <echo out=X> -->bY", 1, 0},
        {"<!--><echo out=X>", "<!-->X", 1, 0},
        {"<!-- <keep> --><keep>x</keep>", "<!-- <keep> -->{x}", 1, 0},
        {"a<!-- <echo out=X>", "a<!-- <echo out=X>", 0, 0},
        // The engine's comment goes, with everything in it.
        {"a<!--- <echo out=X> <keep> --->b<!---->c", "abc", 0, 0},
        {"a<!--- <!-- x --> --->b", "ab", 0, 0},
        {"a<!--- <echo out=X>", "a<!--- <echo out=X>", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ScriptedRunner runner;
        // Host tags do not count as runs, so the printed "V" is how the table shows that a quibVar
        // was carried out.
        runner.variables["v"] = "V";
        RenderResult result = PageProcessor(runner, false).Render(c.page);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_EQ(runner.calls.size(), c.runs);
        // Failures are counted rather than shown, since the render is asked not to put them into
        // the page.
        EXPECT_EQ(result.failures.size(), c.failures);
    }
}

TEST(PageProcessor, FailuresAreShownInPlaceAsEscapedText) {
    ScriptedRunner runner;
    const std::string page = "a\nb <echo out=\"partial\" fail=\"An <echo> <script>\">c";
    RenderResult shown = PageProcessor(runner, true).Render(page);
    EXPECT_EQ(shown.output, "a\nb partial<div class=\"florrim-error\"><strong>&lt;echo&gt; failed (QIPV)</strong> "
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
        {"<quibGetFileInfo out='<quibTime value=1>'>", "is not a date"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ScriptedRunner runner;
        const std::vector<Failure> errors = Errors(PageProcessor(runner, false).Render(c.page).failures);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, "host");
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
    }
}

} // namespace

namespace {

// The host's own tags in a container's body are replaced before the module
// gets the body; a variable printed there is escaped; module tags stay text.
TEST(PageProcessor, HostTagsInAContainersBodyAreExpandedFirst) {
    struct Case {
        std::string page, body;
        size_t failures;
    } cases[] = {
        {"<keep>Hi <quibVar name=\"who\">!</keep>", "Hi &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co!",
         0},
        {"<keep><QUIBVAR name='missing'>|<echo out=1></keep>", "|<echo out=1>", 0},
        {"<keep><quibDate value=\"20020621181344\" format=\"%Y-%m-%d\"></keep>", "2002-06-21", 0},
        {"<keep>\n\n<quibVar></keep>", "\n\n", 1},
        {"<keep>plain</keep>", "plain", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ScriptedRunner runner;
        runner.variables["who"] = "<script>alert(\"x\")</script> & co";
        const std::vector<Failure> errors = Errors(PageProcessor(runner, false).Render(c.page).failures);
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_EQ(runner.calls[0].body, c.body);
        ASSERT_EQ(errors.size(), c.failures);
        if (c.failures != 0) {
            EXPECT_EQ(errors[0].line, 3u); // the line of the tag in the body
        }
    }
}

} // namespace

namespace {

// A runner that keeps what its tags set, as the real host does: echo's
// set="NAME=VALUE" sets a variable, the visitor's while the tag took a
// visitor's value.
class SettingRunner : public ScriptedRunner {
public:
    std::map<std::string, bool> visitorSet;
    TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                            const std::optional<std::string> &body) override {
        for (const auto &[key, value] : attributes) {
            if (key != "set") continue;
            const size_t equals = value.find('=');
            variables[value.substr(0, equals)] = value.substr(equals + 1);
            visitorSet[value.substr(0, equals)] = VisitorValueInTag();
        }
        return ScriptedRunner::RunModuleTag(name, attributes, body);
    }
    bool IsVisitorVariable(const std::string &name) const override {
        auto found = visitorSet.find(name);
        return TagRunner::IsVisitorVariable(name) || (found != visitorSet.end() && found->second);
    }
};

// A visitor's value that a location may not take fails the tag before it runs, with the host's report.
TEST(PageProcessor, VisitorValuesInLocationsAreOneNameOrTheTagDoesNotRun) {
    struct Case {
        std::string page;
        size_t runs;
        std::string failure; // "" for none
    } cases[] = {
        {"<echo fileLocation=\"/docs/{url.doc}\" out=ran>", 0, "the value of url.doc (\"../config.txt\")"},
        {"<echo FILELOCATION=\"/docs/{url.doc:path}\" out=ran>", 0, "it holds \"..\" as a piece"},
        {"<echo fileLocation=\"/docs/{url.sub:path}\" out=ran>", 1, ""},
        {"<echo itemLocation=\"/drafts/{url.d}\" out=ran>", 0, "the value of url.d (\"..\")"},
        {"<echo targetLocation=\"/notes/{form.title}\" out=ran>", 0, "the value of form.title (\"a\\b\")"},
        {"<echo folderLocation=\"/p/{form.name}\" out=ran>", 1, ""},
        {"<echo text=\"{url.d}\" out=\"{url.doc}\">", 1, ""},
        // What a tag set while it took a visitor's value is the visitor's; what
        // another tag set, and a loop's index, are the site's.
        {"<echo pattern=\"{url.d}\" set=\"picked=..\"><echo fileLocation=\"/x/{picked}\">", 1,
         "the value of picked (\"..\")"},
        {"<echo set=\"picked=..\"><echo fileLocation=\"/x/{picked}\">", 2, ""},
        {"<echo pattern=\"{url.d}\" set=\"p=..\"><echo set=\"p=..\"><echo fileLocation=\"/x/{p}\">", 3, ""},
        {"<quibLoop count=\"2\" index=\"url.d\"><echo fileLocation=\"/x/{url.d}\"></quibLoop>", 2, ""},
        // A refused container's body does not run either.
        {"<keep fileLocation=\"{url.doc}\"><echo out=body></keep>after", 0, "it holds \"/\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        SettingRunner runner;
        runner.variables = {{"url.doc", "../config.txt"},
                            {"url.d", ".."},
                            {"form.title", "a\\b"},
                            {"form.name", "post.txt"},
                            {"url.sub", "2026/a.txt"}};
        RenderResult result = PageProcessor(runner, true).Render(c.page);
        EXPECT_EQ(runner.calls.size(), c.runs);
        if (c.failure.empty()) {
            EXPECT_TRUE(result.failures.empty()) << result.failures[0].message;
            continue;
        }
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].code, "host");
        EXPECT_NE(result.failures[0].message.find(c.failure), std::string::npos) << result.failures[0].message;
        EXPECT_NE(result.output.find("failed (host)</strong> the value of "), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("ran"), std::string::npos);
        EXPECT_EQ(result.output.find("body"), std::string::npos);
    }
}

} // namespace

namespace {

// The module's five tags by their names (quibModifyFile a container), each
// answering its "out" attribute as ScriptedRunner does.
class FiveTagRunner : public ScriptedRunner {
public:
    bool IsModuleTag(std::string_view name, bool *container) const override {
        for (const std::string &tag : ModuleTagNames()) {
            if (name.size() != tag.size()) continue;
            bool same = true;
            for (size_t i = 0; i < name.size(); ++i)
                same = same && (name[i] | 0x20) == (tag[i] | 0x20);
            if (!same) continue;
            *container = tag == "quibModifyFile";
            return true;
        }
        return false;
    }
    std::vector<std::string> ModuleTagNames() const override {
        return {"quibIncludeFile", "quibModifyFile", "quibModifyFileSystem", "quibListFolder", "quibGetFileInfo"};
    }
    void ForEachVariableName(const std::function<void(std::string_view)> &visit) const override {
        for (const auto &variable : variables)
            visit(variable.first);
    }
};

// Each slip once: one warning with its place, and the page rendered as it
// always was. The pages without a slip warn of nothing.
TEST(PageProcessor, OrdinarySlipsAreWarnedWithTheirPlaceAndChangeNoByte) {
    struct Case {
        std::string page, output, warning; // warning "" for none
        size_t line, column;
    } cases[] = {
        {"a\n  <quibIncludFile fileLocation=x>", "a\n  <quibIncludFile fileLocation=x>",
         "unknown tag <quibIncludFile>; did you mean <quibIncludeFile>?", 2, 3},
        {"</QUIBLISTFOLDERS>", "</QUIBLISTFOLDERS>", "unknown tag </QUIBLISTFOLDERS>; did you mean </quibListFolder>?",
         1, 1},
        {"<quibble>", "<quibble>",
         "unknown tag <quibble>; it is neither the module's nor the host's, and is left as text", 1, 1},
        // Columns count characters: the curly quotes before the tag are one each.
        {"\xE2\x80\x9Cq\xE2\x80\x9D <quibIncludeFile out=X fileLocation=\xE2\x80\x9C/x\xE2\x80\x9D>",
         "\xE2\x80\x9Cq\xE2\x80\x9D X",
         "the value of fileLocation in <quibIncludeFile> is written between typographic quotes, which are read as part "
         "of it; use \" or '",
         1, 28},
        {"<quibIncludeFile fileLocation=\"a.txt>\n<p class=\"x\" out=Y>", "Y",
         "the quotes in <quibIncludeFile> do not balance: the quoted value of fileLocation is followed by neither a "
         "space nor the tag's end",
         1, 18},
        {"<quibVar name=\"v>", "<quibVar name=\"v>",
         "the quote that opens the value of name in <quibVar> is never closed, so the tag is left as text", 1, 10},
        {"<quibIncludeFile fileLocation=a/b\".txt>", "",
         "the quotes in <quibIncludeFile> do not balance: a quote stands in the unquoted value of fileLocation", 1, 18},
        {"<quibGetFileInfo info=size fileLocation=a\n    units=\"KB\" out=3>", "3",
         "units=\"KB\" of <quibGetFileInfo> is read as bytes; the values it knows are b, bytes, K, kilo, kilobytes, M, "
         "mega, megabytes, G, giga, gigabytes, T, tera, terabytes, auto",
         2, 5},
        {"<quibListFolder folderLocation=a filter=\"txt\">", "",
         "filter=\"txt\" of <quibListFolder> is ignored; the values it knows are files, folders, *.EXT", 1, 34},
        {"<quibIncludeFile fileLocation=a verifyFileExistence=nope>", "",
         "verifyFileExistence=\"nope\" of <quibIncludeFile> is read as no; the values it knows are yes, no, true, "
         "false, y, n, t, f, on, off, 1, 0",
         1, 33},
        {"<quibListFolder folderLocation=\"{dir}\" mode=\"{dir}\">", "",
         "mode=\"docs\" of <quibListFolder> lists the names, never quoted; the values it knows are names", 1, 40},
        {"[<quibVar name=\"p_lenght\">]", "[]",
         "<quibVar> of \"p_lenght\", which is not set, printed nothing; did you mean \"p_length\"?", 1, 2},
        {"<quibVar name=\"zzz\">", "", "<quibVar> of \"zzz\", which is not set, printed nothing", 1, 1},
        {"x <quibGetFileInfo info=\"size\" out=9>", "x 9",
         "<quibGetFileInfo> has no fileLocation, so it describes the page itself", 1, 3},
        {"<quibGetFileInfo info=size fileLocation=\"{empty}\">", "",
         "<quibGetFileInfo> has no fileLocation, so it describes the page itself", 1, 1},
        {"a</quibIncludeFile>b", "a</quibIncludeFile>b",
         "the closing tag </quibIncludeFile> has no opening <quibIncludeFile> before it, so it is left as text", 1, 2},
        {"<quibModifyFile/>x</quibModifyFile>", "x</quibModifyFile>",
         "the closing tag </quibModifyFile> has no opening <quibModifyFile> before it, so it is left as text", 1, 19},
        {"<quibIncludeFile fileLocation=a out=1\n FILELOCATION=b>", "1",
         "attribute FILELOCATION is written more than once in <quibIncludeFile>; only the first counts", 2, 2},
        // A slip in a loop's body is one slip, however many rounds show it; its column is the page's.
        {"<quibLoop count=\"3\">(<quibVar name=\"p_lenght\">)</quibLoop>", "()()()",
         "<quibVar> of \"p_lenght\", which is not set, printed nothing; did you mean \"p_length\"?", 1, 22},
        // Pages without a slip.
        {"<quibListFolder folderLocation=a filter=files filter=\"*.TXT\" pattern=a* pattern=b* quoteResult=Yes "
         "mode=NAMES>",
         "", "", 0, 0},
        {"<quibGetFileInfo info=size fileLocation=a units=mega><quibIncludeFile fileLocation=a "
         "verifyFileExistence=\"\">"
         "<quibModifyFile fileLocation=a appendCRLF=0>b</quibModifyFile><quibVar name=p_length>"
         "<quibLoop count=2><quibVar name=i></quibLoop><p title=\"it's\">quibble <em>quib</em></p>",
         "{b}312<p title=\"it's\">quibble <em>quib</em></p>", "", 0, 0},
        {"<!-- <quibIncludFile> </quibIncludeFile> --><!--- <quibVar name=\"none\"> --->",
         "<!-- <quibIncludFile> "
         "</quibIncludeFile> -->",
         "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        FiveTagRunner runner;
        runner.variables = {{"p_length", "3"}, {"dir", "docs"}, {"empty", ""}};
        RenderResult result = PageProcessor(runner, true).Render(c.page);
        EXPECT_EQ(result.output, c.output);
        if (c.warning.empty()) {
            EXPECT_TRUE(result.failures.empty()) << result.failures[0].message;
            continue;
        }
        ASSERT_EQ(result.failures.size(), 1u) << result.failures[1].message;
        EXPECT_TRUE(result.failures[0].warning);
        EXPECT_EQ(result.failures[0].code, "");
        EXPECT_EQ(result.failures[0].message, c.warning);
        EXPECT_EQ(result.failures[0].line, c.line);
        EXPECT_EQ(result.failures[0].column, c.column);
    }
}

// Two slips of one tag are warned about in the order they are found (its
// quotes first), each at its own column, and the places of later tags stay right.
TEST(PageProcessor, SlipsOfOneTagEachHaveTheirPlace) {
    FiveTagRunner runner;
    RenderResult result =
        PageProcessor(runner, true)
            .Render(
                "\xC3\xA9 <quibIncludeFile a=1 A=2 b=x\"y>\n <quibVar name=\"\xE2\x80\x9Cv\xE2\x80\x9D\"> </quibVar>");
    EXPECT_EQ(result.output, "\xC3\xA9 \n  </quibVar>");
    std::vector<std::pair<size_t, size_t>> places;
    for (const Failure &failure : result.failures)
        places.emplace_back(failure.line, failure.column);
    EXPECT_EQ(places, (std::vector<std::pair<size_t, size_t>>{{1, 28}, {1, 24}, {2, 2}, {2, 23}}));
}

TEST(PageProcessor, NearestNamesAreSlipsAwayAndNeverTheNameItself) {
    struct Case {
        std::string written;
        std::vector<std::string> candidates;
        std::string nearest; // "" for none
    } cases[] = {
        {"p_lenght", {"p_len", "p_length", "q_length"}, "p_length"}, // two swapped letters are one slip
        {"Count", {"counts", "COUNT"}, "COUNT"},                     // letter case alone wins
        {"count", {"count"}, ""},
        {"abc", {"abd", "xyz"}, "abd"},
        {"abc", {"axy"}, ""}, // two slips are too many for a short name
        {"quibInclude", {"quibIncludeFile"}, ""},
        {"quibIncludFil", {"quibIncludeFile", "quibListFolder"}, "quibIncludeFile"},
        {"fileLoction", {"folderLocation", "fileLocation"}, "fileLocation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        NearestName nearest(c.written);
        for (const std::string &candidate : c.candidates)
            nearest.Consider(candidate);
        EXPECT_EQ(nearest.Best().value_or(""), c.nearest);
    }
}

} // namespace
