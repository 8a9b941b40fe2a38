// Tests of what serve shows of a page's failures: the visitor's note, the --dev panel and where it goes, the stamps.
#include "host/server/dev_reload.h"
#include "host/server/page_reports.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using florrim::host::BodyEndSink;
using florrim::host::DevPanel;
using florrim::host::Failure;
using florrim::host::PageStamps;
using florrim::host::StringSink;
using florrim::host::VisitorFailureBlock;
using namespace florrim::test;

// The panel goes before the last </body> in any letter case, however the page
// was cut into writes; without one, at the end. Everything else passes unchanged.
TEST(BodyEndSink, PutsTheTextBeforeTheLastBodyEndInEveryCutOfThePage) {
    struct Case {
        std::string page, expected;
    } cases[] = {
        {"<p>a</p></body></html>\n", "<p>a</p>[X]</body></html>\n"},
        {"<p>a</p></BODY>\n", "<p>a</p>[X]</BODY>\n"},
        {"a</body>b</body>c", "a</body>b[X]</body>c"},
        {"no body end", "no body end[X]"},
        {"</bod y>", "</bod y>[X]"},
        {"", "[X]"},
    };
    for (const Case &c : cases) {
        // Every cut into two writes, and one write a byte.
        for (size_t cut = 0; cut <= c.page.size() + 1; ++cut) {
            SCOPED_TRACE(c.page + " cut at " + std::to_string(cut));
            std::string out;
            StringSink sink(out);
            BodyEndSink body(sink);
            if (cut <= c.page.size()) {
                body.Write(c.page.data(), cut);
                body.Write(c.page.data() + cut, c.page.size() - cut);
            } else {
                for (char byte : c.page)
                    body.Write(&byte, 1);
            }
            body.Finish("[X]");
            EXPECT_EQ(out, c.expected);
        }
    }
}

// At most kMaxHeld bytes wait behind a </body>: past them the text goes at the end.
TEST(BodyEndSink, HoldsBackABoundedTail) {
    std::string out;
    StringSink sink(out);
    BodyEndSink body(sink);
    const std::string tail(BodyEndSink::kMaxHeld + 1, 'x');
    body.Write("a</body>", 8);
    body.Write(tail.data(), tail.size());
    EXPECT_EQ(out.size(), 8 + tail.size()) << "the tail was held past the bound";
    body.Finish("[X]");
    EXPECT_EQ(out, "a</body>" + tail + "[X]");
}

TEST(PageReports, TheVisitorSeesTheMessageAloneAndThePanelEveryLineEscaped) {
    const Failure failed{"quibIncludeFile",    "QNAu", 4, "the location \"/<b>x</b>\" was refused",
                         "Use <i>another</i>", false,  1};
    const Failure warned{"quibIncludFile", "", 5, "<quibIncludFile> is not a tag & never ran", "", true, 1};
    const std::string note = VisitorFailureBlock(failed);
    EXPECT_EQ(note.compare(0, 34, "<span class=\"florrim-error\" style="), 0) << note;
    EXPECT_NE(note.find(">the location &quot;/&lt;b&gt;x&lt;/b&gt;&quot; was refused</span>"), std::string::npos)
        << note;
    for (const char *internal : {"QNAu", "quibIncludeFile", "another", "<b>"})
        EXPECT_EQ(note.find(internal), std::string::npos) << internal << " in " << note;

    EXPECT_EQ(DevPanel("/p.html", {}), "");
    const std::string panel = DevPanel("/p.html", {failed, warned});
    EXPECT_NE(panel.find("1 failure, 1 warning"), std::string::npos) << panel;
    EXPECT_NE(panel.find("/p.html:4:1: &lt;quibIncludeFile&gt; failed (QNAu): the location &quot;/&lt;b&gt;x&lt;/b&gt;"
                         "&quot; was refused [Use &lt;i&gt;another&lt;/i&gt;]"),
              std::string::npos)
        << panel;
    EXPECT_NE(panel.find("/p.html:5:1: warning: &lt;quibIncludFile&gt; is not a tag &amp; never ran"),
              std::string::npos)
        << panel;
    EXPECT_EQ(panel.find("<b>"), std::string::npos);
    EXPECT_EQ(panel.find("<i>"), std::string::npos);
}

// A page's stamp changes when the page or a file it read changes, appears or goes; a page not noted is unknown.
TEST(PageStamps, ChangeWithEveryFileThePageRead) {
    ScratchFolder scratch;
    const std::string page = NativeFromWindowsForm(scratch.Join("p.html"));
    const std::string part = NativeFromWindowsForm(scratch.Join("part.txt"));
    ASSERT_TRUE(WriteFileBytes(scratch.Join("p.html"), "page"));
    PageStamps stamps;
    EXPECT_EQ(stamps.Compare("/p.html", ""), "unknown");
    std::string stamp = stamps.Note("/p.html", {page, part});
    EXPECT_EQ(stamps.Compare("/p.html", stamp), "same");
    const struct {
        const char *what;
        std::string file, bytes;
    } changes[] = {{"the part appears", "part.txt", "one"},
                   {"the part grows", "part.txt", "one two"},
                   {"the page is rewritten", "p.html", "a new page"}};
    for (const auto &change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_TRUE(WriteFileBytes(scratch.Join(change.file), change.bytes));
        EXPECT_EQ(stamps.Compare("/p.html", stamp), "changed");
        stamp = stamps.Note("/p.html", {page, part});
        EXPECT_EQ(stamps.Compare("/p.html", stamp), "same");
    }
    EXPECT_EQ(stamps.Compare("/other.html", stamp), "unknown");
}

// The pages noted are bounded: the oldest is forgotten first.
TEST(PageStamps, ForgetTheOldestPastTheBound) {
    PageStamps stamps;
    std::string first;
    for (size_t i = 0; i <= PageStamps::kMaxPages; ++i) {
        const std::string stamp = stamps.Note("/p" + std::to_string(i), {});
        if (i == 0) first = stamp;
    }
    EXPECT_EQ(stamps.Compare("/p0", first), "unknown");
    EXPECT_EQ(stamps.Compare("/p1", first), "same");
}

} // namespace
