// Pages through florrim-host: all five tags, included tags as text, error reports and exit status.
#include "tests/e2e/site_fixture.h"

#include <string>

namespace florrim::test {
namespace {

size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST_F(SiteTest, PageWithAllFiveTags) {
    ASSERT_TRUE(MakeFolder(InSite("parts")));
    ASSERT_TRUE(MakeFolder(InSite("docs")));
    ASSERT_TRUE(MakeFolder(InSite("docs\\d.txt")));
    Write(InSite("parts\\header.html"), "<h1>Header</h1>\n");
    Write(InSite("docs\\a.txt"), std::string(2600, 'a'));
    Write(InSite("docs\\b.TXT"), "b");
    Write(InSite("docs\\c.md"), "c");
    Write(InSite("docs\\.hidden.txt"), "h");
    ASSERT_TRUE(SetModificationTime(InSite("docs\\a.txt"), {2002, 6, 21, 18, 13, 44})) << LastHelperError();

    const std::string page =
        "<html>\n"
        "<quibIncludeFile fileLocation=\"/parts/header.html\">"
        "<quibModifyFile mode='append' fileLocation=\"logs/visits.log\">visited</quibModifyFile>"
        "[<quibListFolder folderLocation=\"docs\" filter=\"files\" filter=\"*.txt\" delimiter=\"|\" "
        "resultVariableName=docs>] <quibVar name=\"docs_length\">\n"
        "<quibGetFileInfo info=\"size\" fileLocation=\"docs/a.txt\" units=\"K\">K "
        "<QUIBGETFILEINFO INFO=\"lastModifiedDate\" fileLocation=\"docs/a.txt\" format=\"%A %e %B %Y\"> "
        "<quibGetFileInfo info=\"lastModifiedTime\" fileLocation=\"docs/a.txt\"> "
        "page <quibGetFileInfo info=\"Exists\">\n"
        "<quibModifyFileSystem mode=\"createFolder\" itemLocation=\"/scratch/work\">"
        "<quibGetFileInfo info=\"IsAFolder\" fileLocation=\"/scratch/work\">"
        "<quibModifyFileSystem mode=\"delete\" itemLocation=\"/scratch\">"
        "<quibGetFileInfo info=\"Exists\" fileLocation=\"/scratch\">\n"
        "</html>\n";
    ProgramRun run = Render(page);
    EXPECT_EQ(run.status, 0) << run.err;
    // The one tag without a location describes the page, as meant here; the host says so.
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(Count(run.err, "index.html:3:230: warning: <quibGetFileInfo> has no fileLocation, so it describes the "
                             "page itself\n"),
              1u)
        << run.err;
    const std::string tail = " 2\n"
                             "2K Friday 21 June 2002 18:13:44 page True\n"
                             "TrueFalse\n"
                             "</html>\n";
    const std::string expected = "<html>\n<h1>Header</h1>\n[a.txt|b.TXT]" + tail;
    if (RunningUnderWine() && run.out == "<html>\n<h1>Header</h1>\n[b.TXT|a.txt]" + tail) {
        SUCCEED() << "Wine lists the folder in its own order";
    } else {
        EXPECT_EQ(run.out, expected);
    }
    EXPECT_EQ(ReadFileBytes(InSite("logs\\visits.log")), "visited\r\n");
    EXPECT_FALSE(PathExists(InSite("scratch")));
}

TEST_F(SiteTest, TagsInAnIncludedFileComeOutAsText) {
    Write(InSite("other.txt"), "other");
    const std::string included = "<quibIncludeFile fileLocation=\"other.txt\"><quibVar name=\"x\">"
                                 "<quibModifyFileSystem mode=\"delete\" itemLocation=\"other.txt\">"
                                 "<quibDate value=\"20020621181344\" format=\"%d.%m.%Y\"><quibTime value=\"bad\">";
    Write(InSite("part.html"), included);
    ProgramRun run = Render("[<quibIncludeFile fileLocation=\"part.html\">]");
    EXPECT_EQ(run.status, 0) << run.err;
    // Not even the host's own date and time tags: an included file arrives verbatim.
    EXPECT_EQ(run.out, "[" + included + "]");
    EXPECT_TRUE(PathExists(InSite("other.txt")));
}

// Larger than the blocks the file is read in, and not a multiple of them.
TEST_F(SiteTest, ALargeIncludedFileArrivesUnchanged) {
    std::string bytes(9 * 1024 * 1024 + 3, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 13));
    Write(InSite("large.bin"), bytes);
    ProgramRun run = Render("[<quibIncludeFile fileLocation=\"large.bin\">]");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.size(), bytes.size() + 2);
    EXPECT_TRUE(run.out == "[" + bytes + "]");
}

// A tag in a comment never runs: an HTML comment stays in the page as text,
// the engine's comment goes with everything in it.
TEST_F(SiteTest, ACommentedOutDeleteDeletesNothing) {
    Write(InSite("keep.txt"), "kept");
    ProgramRun run = Render("a<!-- <quibModifyFileSystem mode=\"delete\" itemLocation=\"/keep.txt\"> -->b"
                            "<!--- <quibModifyFileSystem mode=\"delete\" itemLocation=\"/keep.txt\"> --->c");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a<!-- <quibModifyFileSystem mode=\"delete\" itemLocation=\"/keep.txt\"> -->bc");
    EXPECT_EQ(ReadFileBytes(InSite("keep.txt")), "kept");
}

TEST_F(SiteTest, ErrorReportsInPlaceOnStandardErrorAndInTheExitStatus) {
    const std::string page = "a\n<quibIncludeFile fileLocation=\"missing.txt\">b\n<quibIncludeFile>c";
    ProgramRun run = Render(page);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "a\n<div class=\"florrim-error\"><strong>&lt;quibIncludeFile&gt; failed (QIPV)</strong> "
              "The file specified in the &quot;fileLocation&quot; could not be opened. "
              "<em>Make sure that the file exists.</em> <small>fileLocation &quot;missing.txt&quot; is /missing.txt "
              "in the site</small></div>b\n"
              "<div class=\"florrim-error\"><strong>&lt;quibIncludeFile&gt; failed (QMRP)</strong> "
              "An &lt;quibIncludeFile&gt; tag was found but it is missing its &quot;fileLocation&quot; parameter. "
              "<em>Check the &lt;quibIncludeFile&gt; tag to see if the &quot;fileLocation&quot; parameter is "
              "missing or misspelled.</em></div>c");
    const std::string pageName = Native(InSite("index.html"));
    EXPECT_NE(run.err.find(pageName + ":2: <quibIncludeFile> failed (QIPV): The file specified in the "
                                      "\"fileLocation\" could not be opened. [Make sure that the file exists.]"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(pageName + ":3: <quibIncludeFile> failed (QMRP)"), std::string::npos) << run.err;

    ProgramRun quiet = Render(page, {"--quiet"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "a\nb\nc");
    EXPECT_EQ(Count(quiet.err, "failed (Q"), 2u) << quiet.err;
}

// The module sends its report HTML-escaped: standard error shows it as plain
// text, and the page's block escapes it once, a value that reads as a
// character reference ("&lt;") included.
TEST_F(SiteTest, AModuleReportIsPlainOnStandardErrorAndEscapedOnceInThePage) {
    ProgramRun run = Render("<quibModifyFileSystem mode=\"a&b'<c>&lt;\" itemLocation=\"/x\" targetLocation=\"/y\">");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("<strong>&lt;quibModifyFileSystem&gt; failed (QIPV)</strong> The value "
                           "&quot;a&amp;b&#39;&lt;c&gt;&amp;lt;&quot; is an invalid mode value. <em>Please set the "
                           "&quot;mode&quot; parameter equal to a valid mode value.</em>"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find(": <quibModifyFileSystem> failed (QIPV): The value \"a&b'<c>&lt;\" is an invalid mode "
                           "value. [Please set the \"mode\" parameter equal to a valid mode value.]"),
              std::string::npos)
        << run.err;
}

// The host's own text of a failure names each location as written and where
// it led: from the site root in the page's block, on the server in the
// operator's line. The module's report is left as it is.
TEST_F(SiteTest, AFailedTagsBlockAndLineNameWhereItsLocationsLed) {
    ASSERT_TRUE(MakeFolder(InSite("blog")));
    ASSERT_TRUE(MakeFolder(InSite("one")));
    Write(InSite("a.txt"), "A");
    Write(InSite("one\\a.txt"), "other");
    struct {
        const char *page, *block, *line;
    } cases[] = {
        {"<quibIncludeFile fileLocation=\"/parts/nav.html\">",
         "<small>fileLocation &quot;/parts/nav.html&quot; is /parts/nav.html in the site</small></div>",
         "(fileLocation \"/parts/nav.html\" resolved to @parts\\nav.html)"},
        // Beside the page, which is in a folder of the site.
        {"<quibIncludeFile fileLocation=\"parts/nav.html\">",
         "<small>fileLocation &quot;parts/nav.html&quot; is /blog/parts/nav.html in the site</small></div>",
         "(fileLocation \"parts/nav.html\" resolved to @blog\\parts\\nav.html)"},
        {"<quibModifyFileSystem mode=\"move\" itemLocation=\"/a.txt\" targetLocation=\"/one/a.txt\">",
         "<small>itemLocation &quot;/a.txt&quot; is /a.txt in the site</small> <small>targetLocation "
         "&quot;/one/a.txt&quot; is /one/a.txt in the site</small></div>",
         "(itemLocation \"/a.txt\" resolved to @a.txt; targetLocation \"/one/a.txt\" resolved to @one\\a.txt)"},
        {"<quibInclude file=\"/parts/nav.html\">",
         "does not exist <small>file &quot;/parts/nav.html&quot; is /parts/nav.html in the site</small></div>",
         "(file \"/parts/nav.html\" resolved to @parts\\nav.html)"},
        // A refused location led nowhere: its reason names it.
        {"<quibIncludeFile fileLocation=\"../../x.txt\">", "beside the page.</em></div>", "beside the page.]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        // '@' stands for the site's folder and '\\' for the server's separator.
        std::string line;
        for (const char *p = c.line; *p != '\0'; ++p)
            line += *p == '@' ? Native(InSite("")) : *p == '\\' ? Native("a\\b").substr(1, 1) : std::string(1, *p);
        ProgramRun run = Render(c.page, {}, "blog\\index.html");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find(c.block), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    }

    // Without --site the page's folder is the site: a location from the root is said to start there.
    Write(InSite("blog\\index.html"), "<quibIncludeFile fileLocation=\"/parts/nav.html\">");
    ProgramRun bare = Host({"render", "--state", Native(state), Native(InSite("blog\\index.html"))});
    EXPECT_EQ(bare.status, 1) << bare.err;
    EXPECT_NE(bare.err.find(": without --site the site root is the page's folder, " + Native(InSite("blog")) +
                            ", where locations beginning with / start; give --site with the site's root folder\n"),
              std::string::npos)
        << bare.err;
    ProgramRun given = Render("<quibIncludeFile fileLocation=\"/parts/nav.html\">", {}, "blog\\index.html");
    EXPECT_EQ(given.err.find("without --site"), std::string::npos) << given.err;
}

// --debug: after a module tag that failed, the system call that failed in it, on standard error only.
TEST_F(SiteTest, DebugNamesTheFailedSystemCallAfterTheFailedTag) {
    const std::string page = "a\n<quibIncludeFile fileLocation=\"missing.txt\">b\n<quibIncludeFile>c";
    const std::string pageName = Native(InSite("index.html"));
    ProgramRun plain = Render(page);
    ProgramRun debug = Render(page, {"--debug"});
    EXPECT_EQ(debug.status, plain.status);
    EXPECT_EQ(debug.out, plain.out) << "nothing of it in the page";
    EXPECT_EQ(Count(plain.err, ": debug: "), 0u) << plain.err;
#ifdef _WIN32
    // The Win32 functions are the system's own there: the module has no line to give.
    EXPECT_EQ(debug.err, plain.err);
#else
    // The one line straight after the tag's failure; the tag missing its
    // location made no system call fail, so it gets none (not the first tag's).
    const std::string failure = "florrim-host: " + pageName + ":2: <quibIncludeFile> failed (QIPV): ";
    const size_t at = debug.err.find(failure);
    ASSERT_NE(at, std::string::npos) << debug.err;
    const size_t next = debug.err.find('\n', at) + 1;
    const std::string line = debug.err.substr(next, debug.err.find('\n', next) - next);
    EXPECT_EQ(line.rfind("florrim-host: " + pageName + ":2: debug: ", 0), 0u) << line;
    EXPECT_NE(line.find("missing.txt\": No such file or directory (errno 2)"), std::string::npos) << line;
    EXPECT_EQ(Count(debug.err, ": debug: "), 1u) << debug.err;
    // Take the line away and what is left is what a render without --debug says.
    EXPECT_EQ(debug.err.substr(0, next) + debug.err.substr(next + line.size() + 1), plain.err);
#endif
}

// A form page previewed: each --form field is a form argument and the page variable form.NAME.
TEST_F(SiteTest, FormFieldsAreFormVariablesToo) {
    ProgramRun run = Render("[<quibVar name=\"form.message\">|<quibVar name=\"form.name\">]",
                            {"--form", "message=hi <b>", "--form", "name=Ann"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[hi &lt;b&gt;|Ann]");
}

// The warnings of a page, each from "index.html:" to its line's end.
std::string WarningsOf(const std::string &err) {
    std::string warnings;
    for (size_t at = err.find("warning: "); at != std::string::npos; at = err.find("warning: ", at + 1)) {
        const size_t begin = err.rfind("index.html:", at), end = err.find('\n', at);
        warnings += err.substr(begin, end + 1 - begin);
    }
    return warnings;
}

// The slips of a page are said on standard error with their place; the page
// is what it always was, and only --strict fails for them.
TEST_F(SiteTest, SlipsOfAPageAreWarningsWithLineAndColumn) {
    Write(InSite("a.txt"), "A");
    ASSERT_TRUE(MakeFolder(InSite("one")));
    Write(InSite("one\\x.md"), "x");
    const std::string page = "<quibIncludFile fileLocation=\"a.txt\">\n"
                             "[<quibIncludeFile fileLocation=\xE2\x80\x9C"
                             "a.txt\xE2\x80\x9D verifyFileExistence=no>]\n"
                             "<quibGetFileInfo info=\"size\" fileLocation=\"a.txt\" units=\"KB\">\n"
                             "<quibListFolder folderLocation=\"/one\" filter=\"txt\" resultVariableName=\"p\">"
                             "<quibVar name=\"p_lenght\">\n"
                             "</quibIncludeFile><quibIncludeFile fileLocation=\"a.txt\" FileLocation=\"b.txt\">\n"
                             "<quibListFolder folderLocation=\"/one\" filter=\"*.m*\" output=\"none\">"
                             "<quibListFolder folderLocation=\"/one\" pattern=\"*.md, *.txt\" output=\"none\">\n"
                             "<quibGetFileInfo info=\"Exists\" fileLoction=\"a.txt\">\n";
    ProgramRun run = Render(page);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "<quibIncludFile fileLocation=\"a.txt\">\n[]\n1\nx.md\n</quibIncludeFile>A\n\nTrue\n");
    EXPECT_EQ(WarningsOf(run.err),
              "index.html:1:1: warning: unknown tag <quibIncludFile>; did you mean <quibIncludeFile>?\n"
              "index.html:2:19: warning: the value of fileLocation in <quibIncludeFile> is written between "
              "typographic quotes, which are read as part of it; use \" or '\n"
              "index.html:3:51: warning: units=\"KB\" of <quibGetFileInfo> is read as bytes; the values it knows are "
              "b, bytes, K, kilo, kilobytes, M, mega, megabytes, G, giga, gigabytes, T, tera, terabytes, auto\n"
              "index.html:4:39: warning: filter=\"txt\" of <quibListFolder> is ignored; the values it knows are files, "
              "folders, *.EXT\n"
              "index.html:4:75: warning: <quibVar> of \"p_lenght\", which is not set, printed nothing; did you mean "
              "\"p_length\"?\n"
              "index.html:5:1: warning: the closing tag </quibIncludeFile> has no opening <quibIncludeFile> before it, "
              "so it is left as text\n"
              "index.html:5:57: warning: attribute FileLocation is written more than once in <quibIncludeFile>; only "
              "the first counts\n"
              "index.html:6:39: warning: filter=\"*.m*\" of <quibListFolder> keeps only the names ending in \".m*\", "
              "as the rest of an extension is taken literally; for a wildcard write pattern=\"*.m*\"\n"
              "index.html:6:105: warning: pattern=\"*.md, *.txt\" of <quibListFolder> is one pattern, and its \",\" "
              "matches only a \",\" in a name; write one pattern per parameter: pattern=\"*.md\" pattern=\"*.txt\"\n"
              "index.html:7:1: warning: <quibGetFileInfo> has no fileLocation, so it describes the page itself; "
              "attribute fileLoction is not read: did you mean fileLocation?\n"
              "index.html:7:32: warning: attribute fileLoction of <quibGetFileInfo> was not used\n")
        << run.err;

    ProgramRun strict = Render(page, {"--strict"});
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_EQ(strict.out, run.out);

    ProgramRun clean = Render("<quibIncludeFile fileLocation=\"a.txt\">", {"--strict"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
}

// A tag that failed stopped before it asked for the rest of its attributes:
// they are not called unused. A misspelt one the tag missed still is.
TEST_F(SiteTest, AFailedTagsUnreadAttributesAreNotCalledUnused) {
    ASSERT_TRUE(MakeFolder(InSite("docs")));
    struct {
        const char *page, *warnings;
    } cases[] = {
        {"<quibListFolder folderLocation=\"docs\" sort=\"date\" delimiter=\"|\">", ""},
        {"<quibIncludeFile fileLocation=\"../secret.txt\" verifyFileExistence=\"no\">", ""},
        {"<quibGetFileInfo info=\"size\" fileLocation=\"../x\" units=\"K\">", ""},
        {"<quibIncludeFile fileLoction=\"a.txt\" verifyFileExistence=\"no\">",
         "index.html:1:18: warning: attribute fileLoction of <quibIncludeFile> was not used\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        ProgramRun run = Render(c.page);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(WarningsOf(run.err), c.warnings) << run.err;
    }
}

TEST_F(SiteTest, UnusablePageSiteOrModuleIsStatusTwo) {
    ProgramRun missing = Host({"render", "--state", Native(state), Native(InSite("nothing.html"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the page"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    Write(InSite("p.html"), "x");
    ProgramRun outsideSite =
        Host({"render", "--site", Native(outside), "--state", Native(state), Native(InSite("p.html"))});
    EXPECT_EQ(outsideSite.status, 2);
    EXPECT_NE(outsideSite.err.find("is not inside the site"), std::string::npos) << outsideSite.err;

    Write(scratch.Join("not-a-module.dll"), "plain text");
    ProgramRun badModule = Host({"render", "--module", Native(scratch.Join("not-a-module.dll")), "--state",
                                 Native(state), Native(InSite("p.html"))});
    EXPECT_EQ(badModule.status, 2);
    EXPECT_NE(badModule.err.find("it is not a library"), std::string::npos) << badModule.err;

    ProgramRun usage = Host({"render"});
    EXPECT_EQ(usage.status, 2);
    ProgramRun help = Host({"render", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--site"), std::string::npos);
    EXPECT_NE(help.out.find("--debug"), std::string::npos);
    ProgramRun serveHelp = Host({"serve", "--help"});
    EXPECT_EQ(serveHelp.status, 0);
    EXPECT_NE(serveHelp.out.find("--debug"), std::string::npos) << serveHelp.out;
}

} // namespace
} // namespace florrim::test
