// florrim-host check: mistakes of a site's pages found with their lines, no tag run, nothing written.
#include "tests/e2e/site_fixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace florrim::test {
namespace {

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CheckTest : public SiteTest {
protected:
    ProgramRun Check(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"check", "--site", Native(site), "--state", Native(state)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Host(arguments);
    }
};

TEST_F(CheckTest, EachMistakeIsFoundOnceAtItsLine) {
    struct Case {
        const char *page, *text;
        size_t line;
        const char *message;
        size_t column = 0; // 0: not checked
        bool warning = false;
    };
    const Case cases[] = {
        {"refused.html", "a\n<quibIncludeFile fileLocation=\"../outside/secret.txt\">", 2, "climbs out of the site"},
        {"missing-include.html", "a\nb\n<quibIncludeFile fileLocation=\"parts/none.html\">", 3,
         "no such file \"parts/none.html\""},
        {"missing-folder.html", "<quibListFolder folderLocation=\"/nothing\" resultVariableName=\"x\">", 1,
         "no such folder \"/nothing\""},
        {"missing-file-info.html", "\n<quibGetFileInfo info=\"Size\" fileLocation=\"gone.txt\">", 2,
         "no such file or folder \"gone.txt\""},
        {"no-location.html", "a\n<quibIncludeFile verifyFileExistence=\"yes\">", 2,
         "the fileLocation attribute is missing"},
        {"no-mode.html", "<quibModifyFile fileLocation=\"log.txt\">x</quibModifyFile>", 1,
         "the mode attribute is missing"},
        {"no-target.html", "\n\n<quibModifyFileSystem mode=\"Move\" itemLocation=\"keep.txt\">", 3,
         "the targetLocation attribute is missing"},
        {"bad-mode.html", "a\n<quibModifyFileSystem mode=\"erase\" itemLocation=\"keep.txt\">", 2,
         "mode \"erase\" is not one of createFolder"},
        {"bad-info.html", "<quibGetFileInfo info=\"colour\" fileLocation=\"keep.txt\">", 1,
         "info \"colour\" is not one of size"},
        {"unclosed.html", "a\n<quibModifyFile mode=\"append\" fileLocation=\"log.txt\">text\n", 2,
         "has no closing </quibModifyFile> tag"},
        {"in-a-loop.html", "<quibLoop count=\"3\">\n<quibIncludeFile fileLocation=\"none.txt\">\n</quibLoop>", 2,
         "no such file \"none.txt\""},
        // Counts only a run would know: each body is judged once.
        {"in-unknown-loops.html",
         "<quibListFolder folderLocation=\"/\" resultVariableName=\"a\">\n<quibLoop count=\"a_length\">"
         "<quibLoop count=\"a_{i}_length\" index=\"j\">\n<quibIncludeFile fileLocation=\"none{j}.txt\">"
         "</quibLoop></quibLoop>",
         3, "no such file \"none1.txt\""},
        {"missing-part.html", "<p>\n  <quibIncludeFile fileLocation=\"/parts/nav.html\">", 2,
         "no such file \"/parts/nav.html\"", 0},
        // A tag that stopped early is not said to leave its other attributes unused.
        {"bad-sort.html", "<quibListFolder folderLocation=\"/\" sort=\"date\" delimiter=\"|\">", 1,
         "sort \"date\" is not one of name, size, modified, created, kind"},
        // The slips a render passes over, found without one.
        {"misspelt-tag.html", "a\n<quibIncludFile fileLocation=\"keep.txt\">", 2,
         "unknown tag <quibIncludFile>; did you mean <quibIncludeFile>?", 1, true},
        {"curly-quotes.html",
         "<quibIncludeFile verifyFileExistence=\"no\" fileLocation=\xE2\x80\x9C"
         "keep.txt\xE2\x80\x9D>",
         1, "is written between typographic quotes", 43, true},
        {"unbalanced.html", "\n<quibIncludeFile fileLocation=\"keep.txt'>", 2, "is never closed", 18, true},
        {"units.html", "<quibGetFileInfo info=\"size\" fileLocation=\"keep.txt\" units=\"MB\">", 1,
         "units=\"MB\" of <quibGetFileInfo> is read as bytes", 54, true},
        {"wildcard-filter.html", "<quibListFolder folderLocation=\"/\" filter=\"*.jp*\">", 1,
         "filter=\"*.jp*\" of <quibListFolder> keeps only the names ending in \".jp*\"", 36, true},
        {"pattern-list.html", "<quibListFolder folderLocation=\"/\" pattern=\"*.jpg,*.png\">", 1,
         "write one pattern per parameter: pattern=\"*.jpg\" pattern=\"*.png\"", 36, true},
        {"misspelt-location.html", "<quibGetFileInfo info=\"size\" fileLoction=\"keep.txt\">", 1,
         "describes the page itself; attribute fileLoction is not read: did you mean fileLocation?", 1, true},
        // Only a near miss of a listing's count: any other variable may come from what the check cannot see.
        {"misspelt-variable.html",
         "<quibListFolder folderLocation=\"/\" resultVariableName=\"p\">\n<quibVar name=\"p_lenght\"><quibVar "
         "name=\"p_length\"><quibVar name=\"p_1_name\"><quibVar name=\"title\"><quibVar name=\"form.x\">",
         2, "<quibVar> of \"p_lenght\", which is not set, printed nothing; did you mean \"p_length\"?", 1, true},
        {"stray-closing.html", "a </quibIncludeFile>", 1, "has no opening <quibIncludeFile>", 3, true},
        {"repeated.html", "<quibIncludeFile fileLocation=\"keep.txt\" fileLocation=\"b.txt\">", 1,
         "attribute fileLocation is written more than once", 42, true},
    };
    Write(InSite("keep.txt"), "kept");
    for (const Case &c : cases)
        Write(InSite(c.page), c.text);
    // Neither a page in a folder whose name begins with '.' nor a file of another extension is checked.
    ASSERT_TRUE(MakeFolder(InSite(".drafts")));
    Write(InSite(".drafts\\broken.html"), "<quibIncludeFile fileLocation=\"none.txt\">");
    Write(InSite("notes.txt"), "<quibIncludeFile fileLocation=\"none.txt\">");

    ProgramRun run = Check();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_EQ(lines.size(), std::size(cases)) << run.out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const std::string place = Native(InSite(c.page)) + ":" + std::to_string(c.line) + ":";
        size_t found = 0;
        for (const std::string &line : lines) {
            if (line.find(Native(InSite(c.page)) + ":") != 0) continue;
            ++found;
            EXPECT_EQ(line.rfind(c.column == 0 ? place : place + std::to_string(c.column) + ":", 0), 0u) << line;
            EXPECT_NE(line.find(c.warning ? ": warning: " : ": error: "), std::string::npos) << line;
            EXPECT_NE(line.find(c.message), std::string::npos) << line;
        }
        EXPECT_EQ(found, 1u) << run.out;
    }
}

// What only a run could know (a listing's variables, a visitor's form field) and
// what an earlier tag of the page makes are no mistakes.
TEST_F(CheckTest, WhatTheTagsWouldSetOrMakeIsNoMistake) {
    ASSERT_TRUE(MakeFolder(InSite("posts")));
    Write(InSite("posts\\a.html"), "a");
    Write(InSite("index.html"),
          "<quibListFolder folderLocation=\"posts\" resultVariableName=\"posts\" details=\"yes\">\n"
          "<quibLoop count=\"posts_length\"><quibIncludeFile fileLocation=\"posts/{posts_{i}_name}\">"
          "<quibDate value=\"{posts_{i}_modified}\" format=\"%Y\"></quibLoop>\n"
          "<quibIncludeFile fileLocation=\"/drafts/{form.draft}\">\n"
          "<quibModifyFile mode=\"{form.how}\" fileLocation=\"logs/{url.day}.log\">x</quibModifyFile>\n"
          "<quibModifyFile mode=\"append\" fileLocation=\"logs/visits.log\">x</quibModifyFile>\n"
          "<quibIncludeFile fileLocation=\"logs/visits.log\"><quibListFolder folderLocation=\"logs\">\n"
          "<quibModifyFileSystem mode=\"createFolder\" itemLocation=\"/scratch/work\">\n"
          "<quibListFolder folderLocation=\"/scratch\"><quibGetFileInfo info=\"size\" fileLocation=\"/scratch/work\">\n"
          "<quibGetFileInfo info=\"Exists\" fileLocation=\"/none\"><quibGetFileInfo info=\"IsAFolder\" "
          "fileLocation=\"/none\">\n"
          "<quibIncludeFile fileLocation=\"none.txt\" verifyFileExistence=\"no\">\n");
    ProgramRun run = Check();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(CheckTest, JsonIsOneArrayOfTheFindings) {
    Write(InSite("index.html"), "a\n<quibIncludeFile fileLocation=\"none.txt\">\n");
    ProgramRun run = Check({"--format", "json"});
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '[');
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "]\n");
    EXPECT_NE(run.out.find("\"line\": 2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"severity\": \"error\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"message\": \"<quibIncludeFile> no such file \\\"none.txt\\\"\""), std::string::npos)
        << run.out;

    Write(InSite("index.html"), "fine");
    ProgramRun none = Check({"--format", "json"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "[]\n");
}

TEST_F(CheckTest, APageThatWritesLeavesTheFilesAsTheyAre) {
    Write(InSite("notes.txt"), "old");
    Write(InSite("log.txt"), "first");
    Write(InSite("index.html"),
          "<quibModifyFile mode=\"write\" fileLocation=\"notes.txt\">new</quibModifyFile>\n"
          "<quibModifyFile mode=\"append\" fileLocation=\"log.txt\">more</quibModifyFile>\n"
          "<quibModifyFile mode=\"write\" fileLocation=\"made/new.txt\">new</quibModifyFile>\n"
          "<quibModifyFileSystem mode=\"createFolder\" itemLocation=\"/folder\">\n"
          "<quibModifyFileSystem mode=\"copy\" itemLocation=\"log.txt\" targetLocation=\"c.txt\">\n"
          "<quibModifyFileSystem mode=\"delete\" itemLocation=\"log.txt\">\n");
    ProgramRun run = Check();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFileBytes(InSite("notes.txt")), "old");
    EXPECT_EQ(ReadFileBytes(InSite("log.txt")), "first");
    for (const char *made : {"made", "folder", "c.txt"})
        EXPECT_FALSE(PathExists(InSite(made))) << made;
    // Not even the preferences are saved.
    EXPECT_FALSE(PathExists(state));
}

TEST_F(CheckTest, ADisabledTagIsAWarning) {
    ProgramRun disable = Host({"prefs", "disable", "--state", Native(state), "quibIncludeFile"});
    ASSERT_EQ(disable.status, 0) << disable.err;
    Write(InSite("part.txt"), "p");
    Write(InSite("index.html"), "\n<quibIncludeFile fileLocation=\"part.txt\">");
    ProgramRun run = Check();
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].rfind(Native(InSite("index.html")) + ":2:", 0), 0u) << run.out;
    EXPECT_NE(lines[0].find(": warning: <quibIncludeFile> is disabled for region \"default\" and would not run "
                            "(see florrim-host prefs show)"),
              std::string::npos)
        << run.out;
}

TEST_F(CheckTest, NamedPagesAndFoldersOnly) {
    ASSERT_TRUE(MakeFolder(InSite("blog")));
    Write(InSite("blog\\post.htm"), "<quibIncludeFile fileLocation=\"none.txt\">");
    Write(InSite("blog\\page.shtml"), "<quibIncludeFile fileLocation=\"none.txt\">");
    Write(InSite("other.html"), "<quibIncludeFile fileLocation=\"none.txt\">");
    Write(InSite("index.html"), "<quibIncludeFile fileLocation=\"none.txt\">");

    ProgramRun run = Check({Native(InSite("blog")), Native(InSite("index.html"))});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind(Native(InSite("blog\\post.htm")) + ":1:", 0), 0u) << run.out;
    EXPECT_EQ(lines[1].rfind(Native(InSite("index.html")) + ":1:", 0), 0u) << run.out;

    ProgramRun shtml = Check({"--pages", "shtml", Native(InSite("blog"))});
    EXPECT_EQ(shtml.status, 1) << shtml.err;
    EXPECT_EQ(Lines(shtml.out).size(), 1u) << shtml.out;
    EXPECT_NE(shtml.out.find("page.shtml:1:"), std::string::npos) << shtml.out;
}

TEST_F(CheckTest, WhatCannotBeCheckedIsStatusTwo) {
    ProgramRun missingSite = Host({"check", "--site", Native(InSite("nothing")), "--state", Native(state)});
    EXPECT_EQ(missingSite.status, 2);
    EXPECT_EQ(missingSite.out, "");
    EXPECT_NE(missingSite.err.find("does not exist"), std::string::npos) << missingSite.err;

    Write(scratch.Join("outside\\page.html"), "x");
    ProgramRun outsidePage = Check({Native(scratch.Join("outside\\page.html"))});
    EXPECT_EQ(outsidePage.status, 2);
    EXPECT_NE(outsidePage.err.find("is not inside the site"), std::string::npos) << outsidePage.err;

    ProgramRun missingPage = Check({Native(InSite("nothing.html"))});
    EXPECT_EQ(missingPage.status, 2);
    EXPECT_NE(missingPage.err.find("no such file or folder"), std::string::npos) << missingPage.err;

    Write(scratch.Join("not-a-module.dll"), "plain text");
    ProgramRun badModule = Check({"--module", Native(scratch.Join("not-a-module.dll"))});
    EXPECT_EQ(badModule.status, 2);
    EXPECT_NE(badModule.err.find("it is not a library"), std::string::npos) << badModule.err;

    ProgramRun badFormat = Check({"--format", "xml"});
    EXPECT_EQ(badFormat.status, 2);
}

} // namespace
} // namespace florrim::test
