// The host's own tags through the page processor: the table, quibInclude, quibVar's encode, quibRedirect, quibRequire.
#include "host/host_tags.h"
#include "host/page_processor.h"

#include <florrim/abi.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace florrim::host;

// Knows the module tag "echo" (writes its out attribute; counts its runs)
// and "keep" (a container). Its site is a map of files by path from the
// root; an include is resolved from the folder of the innermost page.
class SiteRunner : public TagRunner {
public:
    std::map<std::string, std::string> variables, files;
    std::vector<std::string> echoed, entered;
    std::vector<std::string> folders{"/"};

    bool IsModuleTag(std::string_view name, bool *container) const override {
        *container = name == "keep";
        return name == "echo" || name == "keep";
    }
    TagOutcome RunModuleTag(const std::string &, const Attributes &attributes,
                            const std::optional<std::string> &body) override {
        TagOutcome outcome;
        if (const std::string *out = FindAttribute(attributes, "out")) {
            echoed.push_back(*out);
            outcome.output = *out;
        }
        if (body) outcome.output += "{" + *body + "}";
        return outcome;
    }
    std::optional<std::string> PageVariable(const std::string &name) const override {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }
    std::optional<PagePlace> ThisPage() const override { return PagePlace{"/page.html", "/page.html"}; }
    bool EnterInclude(const std::string &location, PagePlace &place, std::string &bytes, std::string &error) override {
        const std::string path = location[0] == '/' ? location : folders.back() + location;
        entered.push_back(path);
        auto found = files.find(path);
        if (found == files.end()) {
            error = "no such file " + path;
            return false;
        }
        place = {path, path};
        bytes = found->second;
        folders.push_back(path.substr(0, path.rfind('/') + 1));
        return true;
    }
    void LeaveInclude() override { folders.pop_back(); }
};

std::vector<Failure> Errors(const std::vector<Failure> &failures) {
    std::vector<Failure> errors;
    for (const Failure &failure : failures) {
        if (!failure.warning) errors.push_back(failure);
    }
    return errors;
}

// Every scanner relies on these: a host tag is found by its "quib" prefix, once, and only where its row says.
TEST(HostTags, TheTableHoldsEachNameOnceAndPlacesEachTag) {
    std::vector<std::string> seen;
    for (const HostTag &tag : HostTags()) {
        SCOPED_TRACE(std::string(tag.name));
        EXPECT_EQ(FindHostTag(tag.name, tag.places), &tag);
        for (const std::string &other : seen)
            EXPECT_NE(FindHostTag(other, TagPlace::Page | TagPlace::ModuleBody | TagPlace::FileInfoOutput), &tag);
        seen.emplace_back(tag.name);
    }
    struct Case {
        std::string name;
        TagPlace place;
        bool found;
    } cases[] = {
        {"QUIBVAR", TagPlace::Page, true},
        {"quibVar", TagPlace::ModuleBody, true},
        {"quibVar", TagPlace::FileInfoOutput, false},
        {"quibTime", TagPlace::FileInfoOutput, true},
        {"quibLoop", TagPlace::ModuleBody, false},
        {"quibInclude", TagPlace::ModuleBody, false},
        {"quibIncludeFile", TagPlace::Page, false},
        {"quibRequire", TagPlace::Page, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindHostTag(c.name, c.place) != nullptr, c.found);
    }
}

TEST(HostTags, IncludedPagesRenderInThePagesSession) {
    struct Case {
        std::string page, expected;
        std::vector<std::string> entered;
    } cases[] = {
        // The included page's tags run, and see the page's variables and loop indices.
        {"a<quibInclude file=\"/p/h.html\">b", "a[v=1 echo]b", {"/p/h.html"}},
        {"<quibLoop count=2><quibInclude file='/p/i.html'></quibLoop>", "(1)(2)", {"/p/i.html", "/p/i.html"}},
        // A location in it is from the included file's folder; the page's own from the page's.
        {"<quibInclude file=\"/p/n.html\">|<quibInclude file=\"x.html\">",
         "<x in p>|<x at root>",
         {"/p/n.html", "/p/x.html", "/x.html"}},
        {"<QUIBINCLUDE FILE=\"/p/i.html\"/>", "()", {"/p/i.html"}},
        // In a module tag's body it is the module's text, as quibIncludeFile's output is never scanned.
        {"<keep><quibInclude file=\"/p/h.html\"></keep>", "{<quibInclude file=\"/p/h.html\">}", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        SiteRunner runner;
        runner.variables["v"] = "1";
        runner.files = {{"/p/h.html", "[v=<quibVar name=v> <echo out=echo>]"},
                        {"/p/i.html", "(<quibVar name=i>)"},
                        {"/p/n.html", "<quibInclude file=\"x.html\">"},
                        {"/p/x.html", "<x in p>"},
                        {"/x.html", "<x at root>"}};
        RenderResult result = PageProcessor(runner, false).Render(c.page);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_EQ(runner.entered, c.entered);
        EXPECT_TRUE(Errors(result.failures).empty());
        EXPECT_EQ(runner.folders.size(), 1u) << "every include left";
    }
}

TEST(HostTags, IncludeFailuresNameTheFileTheChainOrTheReason) {
    struct Case {
        std::string page, message, file;
        size_t line;
    } cases[] = {
        {"<quibInclude file=\"/a.html\">", "goes round in a cycle: /page.html -> /a.html -> /b.html -> /a.html",
         "/b.html", 2},
        {"<quibInclude file=\"/page.html\">", "cycle: /page.html -> /page.html", "", 1},
        {"<quibInclude file=\"/d1.html\">", "included more than 16 deep: /page.html -> /d1.html -> /d2.html",
         "/d16.html", 2},
        {"\n<quibInclude file=\"/gone.html\">", "no such file /gone.html", "", 2},
        {"<quibInclude>", "names no file", "", 1},
        {"<quibInclude file=\"{url.f}\">", "a visitor's value in a location is one name", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        SiteRunner runner;
        runner.variables["url.f"] = "../secret.html";
        runner.files = {{"/a.html", "<quibInclude file=\"/b.html\">"},
                        {"/b.html", "b\n<quibInclude file=\"/a.html\">"},
                        {"/page.html", "me<quibInclude file=\"/page.html\">"}};
        for (int i = 1; i <= 20; ++i)
            runner.files["/d" + std::to_string(i) + ".html"] =
                std::to_string(i) + "\n<quibInclude file=\"/d" + std::to_string(i + 1) + ".html\">";
        RenderResult result = PageProcessor(runner, true).Render(c.page);
        const std::vector<Failure> errors = Errors(result.failures);
        ASSERT_EQ(errors.size(), 1u) << result.output;
        EXPECT_EQ(errors[0].code, "host");
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
        EXPECT_EQ(errors[0].file, c.file);
        EXPECT_EQ(errors[0].line, c.line);
        EXPECT_NE(result.output.find("class=\"florrim-error\""), std::string::npos);
        EXPECT_EQ(runner.folders.size(), 1u) << "every include left";
    }
    // A visitor's value that is one name is taken, as in a module tag's location.
    SiteRunner runner;
    runner.variables["url.f"] = "a.html";
    runner.files = {{"/a.html", "A"}};
    EXPECT_EQ(PageProcessor(runner, false).Render("<quibInclude file=\"/{url.f}\">").output, "A");
}

TEST(HostTags, ASlipInAnIncludedPageIsPlacedInIt) {
    SiteRunner runner;
    runner.files = {{"/p/h.html", "x\n  <quibVar name=\"nope\">"}};
    const std::vector<Failure> failures =
        PageProcessor(runner, false).Render("<quibLoop count=3><quibInclude file=\"/p/h.html\"></quibLoop>").failures;
    ASSERT_EQ(failures.size(), 1u) << "once, however many rounds include it";
    EXPECT_TRUE(failures[0].warning);
    EXPECT_EQ(failures[0].file, "/p/h.html");
    EXPECT_EQ(failures[0].line, 2u);
    EXPECT_EQ(failures[0].column, 3u);
}

TEST(HostTags, VarEncodesAsAskedAndNeverPrintsAVisitorsValueRaw) {
    const std::string value = "a b&c/<d>'\"=?\xC3\xA9~";
    struct Case {
        std::string page, expected, error;
    } cases[] = {
        {"<quibVar name=v>", "a b&amp;c/&lt;d&gt;&#39;&quot;=?\xC3\xA9~", ""},
        {"<quibVar name=v encode=html>", "a b&amp;c/&lt;d&gt;&#39;&quot;=?\xC3\xA9~", ""},
        {"<quibVar name=v encode=\"URL\">", "a%20b%26c%2F%3Cd%3E%27%22%3D%3F%C3%A9~", ""},
        {"<quibVar name=v encode=none>", value, ""},
        {"<keep><quibVar name=v encode=url></keep>", "{a%20b%26c%2F%3Cd%3E%27%22%3D%3F%C3%A9~}", ""},
        {"<quibVar name=v encode=xml>", "",
         "encode=\"xml\" of <quibVar> is not one of the words it takes: html, url, none"},
        {"<keep><quibVar name=v encode=raw></keep>", "{}", "is not one of the words it takes: html, url, none"},
        {"<quibVar name=url.v encode=none>", "", "\"url.v\" holds a visitor's value, which is never printed unescaped"},
        {"<quibVar name=url.v encode=url>", "%3Cs%3E", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        SiteRunner runner;
        runner.variables = {{"v", value}, {"url.v", "<s>"}};
        RenderResult result = PageProcessor(runner, false).Render(c.page);
        EXPECT_EQ(result.output, c.expected);
        const std::vector<Failure> errors = Errors(result.failures);
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].message.find(c.error), std::string::npos) << errors[0].message;
        }
    }
}

TEST(HostTags, RedirectIsASitePathOfAPostPage) {
    struct Case {
        std::string page;
        bool post;
        std::optional<std::string> redirect;
        std::string error;
    } cases[] = {
        {"done<quibRedirect location=\"/guestbook/\">", true, "/guestbook/", ""},
        {"<quibRedirect location=\"/list?page=2&x=1\">", true, "/list?page=2&x=1", ""},
        {"<quibRedirect location=\"/a b/\xC3\xA9\">", true, "/a%20b/%C3%A9", ""},
        {"<quibRedirect location=\"/{url.name}\">", true, "/ann", ""},
        {"<quibRedirect location=\"/guestbook/\">", false, std::nullopt, "only a page whose name holds \".post.\""},
        {"<quibRedirect location=\"//evil.example/\">", true, std::nullopt, "two slashes"},
        {"<quibRedirect location=\"/\\evil.example/\">", true, std::nullopt, "backslash"},
        {"<quibRedirect location=\"/a\\b\">", true, std::nullopt, "backslash"},
        {"<quibRedirect location=\"https://evil.example/\">", true, std::nullopt, "does not begin with /"},
        {"<quibRedirect location=\"guestbook/\">", true, std::nullopt, "does not begin with /"},
        {"<quibRedirect location=\"{url.to}\">", true, std::nullopt, "a visitor's value in a location is one name"},
        {"<quibRedirect>", true, std::nullopt, "names no location"},
        {"<quibRedirect location=/a><quibRedirect location=/b>", true, "/a", "already redirects to \"/a\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        SiteRunner runner;
        runner.variables = {{"url.name", "ann"}, {"url.to", "//evil.example"}};
        PageProcessor processor(runner, false);
        processor.SetPostPage(c.post);
        const std::vector<Failure> errors = Errors(processor.Render(c.page).failures);
        EXPECT_EQ(processor.Redirect(), c.redirect);
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].message.find(c.error), std::string::npos) << errors[0].message;
        }
    }
}

TEST(HostTags, RequireStopsThePageWhenAFieldIsEmpty) {
    const std::string after = "<echo out=ran>|<quibRedirect location=/done/>";
    struct Case {
        std::string page, expected;
        std::map<std::string, std::string> form;
        bool ran;
    } cases[] = {
        {"a<quibRequire fields=\"name, message\">Fill <b>both</b></quibRequire>b" + after,
         "abran|",
         {{"form.name", "Ann"}, {"form.message", "hi"}},
         true},
        {"a<quibRequire fields=\"name, message\">Fill <b>both</b>, <quibVar name=form.name></quibRequire>b" + after,
         "aFill <b>both</b>, Ann",
         {{"form.name", "Ann"}, {"form.message", " \n"}},
         false},
        {"a<quibRequire fields=\"name,message,<x>\"/>b" + after,
         "a<p class=\"florrim-required\">Please fill in: message, &lt;x&gt;.</p>",
         {{"form.name", "Ann"}},
         false},
        {"<quibLoop count=3><quibVar name=i><quibRequire fields=\"name\"></quibLoop>" + after,
         "1<p class=\"florrim-required\">Please fill in: name.</p>",
         {},
         false},
        {"<quibInclude file=\"/p/r.html\">b" + after,
         "r<p class=\"florrim-required\">Please fill in: x.</p>",
         {},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        SiteRunner runner;
        runner.variables = c.form;
        runner.files = {{"/p/r.html", "r<quibRequire fields=x>after"}};
        PageProcessor processor(runner, false);
        processor.SetPostPage(true);
        RenderResult result = processor.Render(c.page);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_EQ(runner.echoed.size(), c.ran ? 1u : 0u);
        EXPECT_EQ(processor.StoppedByRequire(), !c.ran);
        EXPECT_EQ(processor.Redirect().has_value(), c.ran);
        EXPECT_TRUE(Errors(result.failures).empty());
    }
    SiteRunner runner;
    const std::vector<Failure> errors =
        Errors(PageProcessor(runner, false).Render("<quibRequire fields=\" , \">").failures);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("names no fields"), std::string::npos);
}

} // namespace
