// The help florrim-host gives: its tags and their reference, --version, unknown subcommands, unused attributes.
#include "tests/e2e/site_fixture.h"

#include <string>

namespace florrim::test {
namespace {

bool Contains(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

TEST_F(SiteTest, UnknownSubcommandIsNamedWithTheSubcommands) {
    ProgramRun run = Host({"bogus"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Contains(run.err, "unknown subcommand \"bogus\"")) << run.err;
    for (const char *name : {" render", " prefs", " tags"})
        EXPECT_TRUE(Contains(run.err, name)) << run.err;

    ProgramRun none = Host({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(Contains(none.err, "a subcommand is required: render, prefs")) << none.err;
}

TEST_F(SiteTest, VersionNamesTheHostAndTheModuleAsItRegistered) {
    ProgramRun run = Host({"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, std::string("florrim-host ") + FLORRIM_HOST_VERSION + "\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "module: Florrim Module 2.1.4 by Lunebrook Software, Inc. (")) << run.out;

    // A module that cannot be loaded: the host's own version still, then why.
    ProgramRun missing = Host({"--version", "--module", Native(scratch.Join("none.so"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Contains(missing.out, "florrim-host ")) << missing.out;
    EXPECT_NE(missing.err, "");
}

TEST_F(SiteTest, TagsListsTheRegisteredTagsAndPrintsOneTagsReference) {
    ProgramRun list = Host({"tags"});
    EXPECT_EQ(list.status, 0) << list.err;
    for (const char *line :
         {"quibGetFileInfo       empty      Gives one fact", "quibModifyFile        container  Writes",
          "quibListFolder        empty      Writes the names"}) {
        EXPECT_TRUE(Contains(list.out, line)) << line << "\n" << list.out;
    }

    // Any letter case; the section of docs/tags.md, without its bold marks.
    ProgramRun one = Host({"tags", "QUIBLISTFOLDER"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.rfind("quibListFolder\n\nWrites the names in a folder", 0), 0u) << one.out;
    EXPECT_TRUE(Contains(one.out, "| `resultVariableName` | text | `listFolderResult` |")) << one.out;
    EXPECT_FALSE(Contains(one.out, "## quibGetFileInfo")) << "one section only";
    EXPECT_FALSE(Contains(one.out, "**"));
    // Then the tag's opt-in parameters, from docs/tags-beyond.md, and only the tag's.
    const size_t optIn = one.out.find("\nOpt-in parameters (tags-beyond.md)\n");
    EXPECT_NE(optIn, std::string::npos) << one.out;
    EXPECT_GT(one.out.find("### output"), optIn) << one.out;
    EXPECT_GT(one.out.find("### recurse"), optIn) << one.out;
    EXPECT_FALSE(Contains(one.out, "nameConflict")) << "another tag's opt-in parameters";
    ProgramRun info = Host({"tags", "quibGetFileInfo"});
    EXPECT_TRUE(Contains(info.out, "### units=\"auto\"")) << info.out;
    ProgramRun include = Host({"tags", "quibIncludeFile"});
    EXPECT_FALSE(Contains(include.out, "Opt-in parameters")) << "a tag without any";

    ProgramRun unknown = Host({"tags", "quibFoo"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(Contains(unknown.err, "no tag named \"quibFoo\"; its tags are: quibGetFileInfo, quibIncludeFile"))
        << unknown.err;

    ProgramRun own = Host({"tags", "quibdate"});
    EXPECT_EQ(own.status, 2);
    EXPECT_TRUE(Contains(own.err, "<quibDate> is florrim-host's own tag")) << own.err;
}

TEST_F(SiteTest, AttributesTheModuleNeverAskedForAreWarnedAndStrictFails) {
    Write(InSite("a.txt"), "A");
    struct {
        const char *page;
        const char *warnings; // standard error, in order
    } cases[] = {
        // The typo: fileLocation is missing, so the tag fails too.
        {"x\n<quibIncludeFile fileLoction=\"a.txt\">",
         "index.html:2:18: warning: attribute fileLoction of <quibIncludeFile> was not used\n"},
        // Names are compared ignoring case, as the module asks; a repeated unused name is named once.
        {"<QUIBINCLUDEFILE FILELOCATION=\"a.txt\" verifyfileexistence=no colour=red colour=blue>",
         "index.html:1:73: warning: attribute colour is written more than once in <QUIBINCLUDEFILE>; only the first "
         "counts\n"
         "index.html:1:62: warning: attribute colour of <QUIBINCLUDEFILE> was not used\n"},
        // Asked for or not by mode: targetLocation is read only by rename, move and copy.
        {"<quibModifyFileSystem mode=\"createFile\" itemLocation=\"b.txt\" targetLocation=\"c.txt\">",
         "index.html:1:62: warning: attribute targetLocation of <quibModifyFileSystem> was not used\n"},
        // Every attribute given by place (the date infos read them all) counts as used.
        {"<quibGetFileInfo info=\"lastModifiedDate\" fileLocation=\"a.txt\" flavour=\"x\" format=\"%Y\">", ""},
        {"<quibIncludeFile fileLocation=\"a.txt\">", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        const bool fails = Contains(c.page, "fileLoction");
        ProgramRun run = Render(c.page);
        EXPECT_EQ(run.status, fails ? 1 : 0);
        std::string warnings;
        for (size_t line = run.err.find("warning: "); line != std::string::npos;
             line = run.err.find("warning: ", line + 1)) {
            const size_t begin = run.err.rfind("florrim-host: ", line);
            const size_t end = run.err.find('\n', line);
            const std::string whole = run.err.substr(begin, end + 1 - begin);
            warnings += whole.substr(whole.find("index.html:"));
        }
        EXPECT_EQ(warnings, c.warnings) << run.err;

        ProgramRun strict = Render(c.page, {"--strict"});
        EXPECT_EQ(strict.status, fails || c.warnings[0] != '\0' ? 1 : 0) << strict.err;
        EXPECT_EQ(strict.out, run.out) << "--strict changes the status, never the page";
    }
}

TEST_F(SiteTest, ADisabledTagsAttributesAreNotCalledUnused) {
    ProgramRun save = Host({"prefs", "save", "--state", Native(state), "quibGetFileInfo=yes"});
    ASSERT_EQ(save.status, 0) << save.err;
    ProgramRun run = Render("[<quibIncludeFile fileLocation=\"a.txt\">]", {"--strict"});
    EXPECT_EQ(run.out, "[]");
    EXPECT_EQ(run.err.find("was not used"), std::string::npos) << run.err;
}

} // namespace
} // namespace florrim::test
