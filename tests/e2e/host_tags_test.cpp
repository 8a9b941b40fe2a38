// The host's quibInclude, quibRedirect and quibRequire through florrim-host render and check, with the real module.
#include "tests/e2e/site_fixture.h"

#include <string>
#include <vector>

namespace florrim::test {
namespace {

// The included page's module tags run, its locations are from its own folder
// (notes beside it, not beside the page), and what they set the page reads after.
TEST_F(SiteTest, AnIncludedPageRunsItsTagsInThePagesSession) {
    ASSERT_TRUE(MakeFolder(InSite("parts")));
    ASSERT_TRUE(MakeFolder(InSite("parts\\notes")));
    // Two files named nav.txt with different text, one beside the included page and one beside the
    // including page, so the output shows which folder a relative location was taken from.
    Write(InSite("parts\\nav.txt"), "<nav>nav</nav>");
    Write(InSite("parts\\notes\\a.txt"), "a");
    Write(InSite("parts\\notes\\b.txt"), "b");
    Write(InSite("nav.txt"), "the page's own nav");
    Write(InSite("parts\\header.html"), "<quibIncludeFile fileLocation=\"nav.txt\">|<quibVar name=\"form.title\">|"
                                        "<quibListFolder folderLocation=\"notes\" delimiter=\",\">\n");
    // The variable is read after the include has ended, so it has a value only if the listing
    // inside header.html ran in the same session. The last tag then shows that relative locations
    // are from the page's own folder again.
    ProgramRun run = Render("<quibInclude file=\"/parts/header.html\">[<quibVar name=\"listFolderResult_length\">]"
                            "<quibIncludeFile fileLocation=\"nav.txt\">",
                            {"--form", "title=Home & away"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The listing finds a.txt and b.txt, hence [2]; the newline before it is the one that ends
    // header.html. The form value comes out with its & encoded.
    EXPECT_EQ(run.out, "<nav>nav</nav>|Home &amp; away|a.txt,b.txt\n[2]the page's own nav");
    EXPECT_EQ(run.err, "");
}

TEST_F(SiteTest, IncludesThatCannotBeRenderedFailWithTheirReason) {
    ASSERT_TRUE(MakeFolder(InSite("parts")));
    // The first half of a cycle: a.html names b.html relative to its own folder, and b.html names
    // a.html from the site root, so both spellings must be recognised as the same page.
    Write(InSite("parts\\a.html"), "a\n<quibInclude file=\"b.html\">");
    Write(InSite("parts\\b.html"), "<quibInclude file=\"/parts/a.html\">");
    Write(JoinPath(outside, "secret.html"), "secret");
    struct Case {
        std::string page, err;
    } cases[] = {
        {"<quibInclude file=\"/parts/a.html\">",
         "index.html: /parts/b.html:1: <quibInclude> failed (host): the include goes round in a cycle: /index.html "
         "-> /parts/a.html -> /parts/b.html -> /parts/a.html"},
        {"\n<quibInclude file=\"parts/gone.html\">",
         "index.html:2: <quibInclude> failed (host): the included page \"parts/gone.html\" (/parts/gone.html in the "
         "site) does not exist"},
        {"<quibInclude file=\"../outside/secret.html\">",
         "index.html:1: <quibInclude> failed (host): the location \"../outside/secret.html\" was refused: it climbs "
         "out of the site"},
        {"<quibInclude file=\"/parts\">",
         "index.html:1: <quibInclude> failed (host): the included page \"/parts\" is a folder, not a page"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ProgramRun run = Render(c.page, {"--quiet"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // The outside file holds just this word, so finding it in the output would mean the
        // refused page had been read.
        EXPECT_EQ(run.out.find("secret"), std::string::npos);
    }
}

// render says what serve would answer for a .post. page; a failed tag keeps the page on screen.
TEST_F(SiteTest, RenderSaysWhereAPostPageWouldRedirect) {
    ASSERT_TRUE(MakeFolder(InSite("private")));
    // The order of the tags matters: quibRequire comes first, so when name is missing or empty its
    // text is the whole output, and neither the append nor the redirect after it takes effect.
    const std::string page = "<quibRequire fields=\"name\">Who are you?</quibRequire>"
                             "<quibModifyFile mode=\"append\" fileLocation=\"/private/book.txt\">"
                             "<quibVar name=\"form.name\">;</quibModifyFile><quibRedirect location=\"/book/\">";
    // An empty name and no form at all have the same outcome: the message is shown, the book stays
    // empty and the status is 0, since an unmet requirement is not a failed tag.
    struct Case {
        std::vector<std::string> form;
        std::string out, err, book;
        int status;
    } cases[] = {
        {{"--form", "name=Ann"},
         "",
         "sign.post.html: serve would answer 303 See Other, Location: /book/\n",
         "Ann;\r\n",
         0},
        {{"--form", "name="}, "Who are you?", "", "", 0},
        {{}, "Who are you?", "", "", 0},
    };
    for (const Case &c : cases) {
        // form[1] is the "name=..." argument; the case without a form has no such element.
        SCOPED_TRACE(c.form.empty() ? "no form" : c.form[1]);
        // Emptied before each case, otherwise the line Ann's case appends would still be there for
        // the next ones.
        Write(InSite("private\\book.txt"), "");
        ProgramRun run = Render(page, c.form, "sign.post.html");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        // Drops whatever path is printed before the page's name. Empty output is taken from 0,
        // because find would answer npos and substr would throw.
        EXPECT_EQ(run.err.substr(run.err.empty() ? 0 : run.err.find("sign.post.html")), c.err);
        EXPECT_EQ(ReadFileBytes(InSite("private\\book.txt")), c.book);
    }
    // The missing file makes the first tag fail, so the redirect after it must be reported as not
    // happening.
    ProgramRun failed = Render("<quibIncludeFile fileLocation=\"/none.txt\"><quibRedirect location=\"/book/\">",
                               {"--quiet"}, "sign.post.html");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("sign.post.html: a tag failed, so serve would show the page, not redirect"),
              std::string::npos)
        << failed.err;
}

// check reads what a literal quibInclude names as a render would, and runs no tag of it.
TEST_F(SiteTest, CheckFollowsLiteralIncludesAndFindsTheirMistakes) {
    ASSERT_TRUE(MakeFolder(InSite("parts")));
    // These two include each other and no other page includes them, so their cycle is found only
    // because check goes through the site's pages by itself. It is reported once from each
    // starting page: from a.html the closing include is in b.html, and from b.html it is in
    // a.html.
    Write(InSite("parts\\a.html"), "<quibInclude file=\"b.html\">");
    Write(InSite("parts\\b.html"), "<quibInclude file=\"a.html\">");
    Write(InSite("parts\\c.html"), "\n<quibIncludeFile fileLocation=\"gone.txt\">"
                                   "<quibModifyFile mode=\"write\" fileLocation=\"made.txt\">x</quibModifyFile>");
    Write(InSite("index.html"), "<quibInclude file=\"/parts/c.html\">\n"
                                "<quibInclude file=\"/parts/{url.p}.html\">\n"
                                "<quibInclude file=\"parts/none.html\">\n"
                                "<quibVar name=\"n\" encode=\"xml\"> <quibRedirect location=\"/x/\">\n");
    // The name holds ".post.", so a redirect is allowed here and the error can only be about its
    // location.
    Write(InSite("sign.post.html"), "<quibRequire fields=\"a\"/><quibRedirect location=\"//evil.example/\">");
    ProgramRun run = Host({"check", "--site", Native(site), "--state", Native(state)});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string s = Native(site);
    // The separator is taken from the native site path itself, so the expected paths match what
    // the host prints on either kind of system.
    const char sep = s.find('\\') != std::string::npos ? '\\' : '/';
    // Turns a site path into the printed form: parts/c.html becomes the site's path, then
    // \parts\c.html or /parts/c.html. The argument is a copy because it is changed in place.
    auto in = [&](std::string path) {
        for (char &c : path)
            if (c == '/') c = sep;
        return s + sep + path;
    };
    const std::vector<std::string> expected = {
        in("index.html") + ":3: error: <quibInclude> the included page \"parts/none.html\" (/parts/none.html in the "
                           "site) does not exist",
        in("index.html") + ":4: error: <quibVar> encode=\"xml\" of <quibVar> is not one of the words it takes: html, "
                           "url, none [Use one of the words listed, or leave the attribute out.]",
        in("index.html") + ":4: error: <quibRedirect> only a page whose name holds \".post.\" (one that runs for a "
                           "submitted form) answers with a redirect [Put the tag in the page the form posts to, named "
                           "as sign.post.html.]",
        in("parts/c.html") + ":2: error: <quibIncludeFile> no such file \"gone.txt\"",
        in("parts/b.html") + ":1: error: <quibInclude> the include goes round in a cycle: /parts/a.html -> "
                             "/parts/b.html -> /parts/a.html [Include a page that does not include this one.]",
        in("parts/a.html") + ":1: error: <quibInclude> the include goes round in a cycle: /parts/b.html -> "
                             "/parts/a.html -> /parts/b.html [Include a page that does not include this one.]",
        in("sign.post.html") + ":1: error: <quibRedirect> the location \"//evil.example/\" was refused: it begins "
                               "with two slashes, which a browser reads as another site [Write a path of this site "
                               "beginning with a single /, as location=\"/guestbook/\".]",
    };
    for (const std::string &line : expected)
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\nin\n" << run.out;
    EXPECT_EQ(run.out.find("made.txt"), std::string::npos) << run.out;
    // The folder exists, so an executed write could have made the file; its absence shows that the
    // tag was only read.
    EXPECT_FALSE(PathExists(InSite("parts\\made.txt")));
}

// An opt-in word the module would fail the tag for is an error of check, with the words it takes.
TEST_F(SiteTest, CheckListsTheWordsAnOptInTakes) {
    // The folder is really there, so the listing's location gives check nothing to report and the
    // word is the mistake under test.
    ASSERT_TRUE(MakeFolder(InSite("docs")));
    struct Case {
        const char *page, *error;
    } cases[] = {
        {"<quibListFolder folderLocation=\"docs\" sort=\"date\">",
         "<quibListFolder> sort \"date\" is not one of name, size, modified, created, kind"},
        {"<quibListFolder folderLocation=\"docs\" order=\"up\">",
         "<quibListFolder> order \"up\" is not one of ascending, descending"},
        {"<quibListFolder folderLocation=\"docs\" details=\"maybe\">",
         "<quibListFolder> details \"maybe\" is not one of yes, no, true, false, y, n, t, f, on, off, 1, 0"},
        {"<quibModifyFileSystem mode=\"move\" itemLocation=\"docs\" targetLocation=\"d\" nameConflict=\"replace\">",
         "<quibModifyFileSystem> nameConflict \"replace\" is not one of error, skip, overwrite, makeUnique"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        // Each case overwrites the same page, so an earlier case's error cannot satisfy a later
        // one.
        Write(InSite("index.html"), c.page);
        ProgramRun run = Host({"check", "--site", Native(site), "--state", Native(state)});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find("index.html:1: error: " + std::string(c.error) + "\n"), std::string::npos) << run.out;
    }
    // The words it takes, in any letter case, and a nameConflict that only copy and move read, pass.
    Write(InSite("index.html"), "<quibListFolder folderLocation=\"docs\" sort=\"SIZE\" order=\"descending\" "
                                "details=\"yes\">"
                                "<quibModifyFileSystem mode=\"createFolder\" itemLocation=\"n\" nameConflict=\"x\">");
    ProgramRun clean = Host({"check", "--site", Native(site), "--state", Native(state)});
    // Looks only for the wording of a rejected word; the exit status and other findings are not
    // judged here.
    EXPECT_EQ(clean.out.find("is not one of"), std::string::npos) << clean.out;
}

} // namespace
} // namespace florrim::test
