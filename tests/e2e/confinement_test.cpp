// Locations that try to leave the site: every tag refuses them and nothing outside is read, listed or changed.
#include "tests/e2e/site_fixture.h"

#include <string>
#include <vector>

namespace florrim::test {
namespace {

const char kSecret[] = "TOP SECRET CONTENT";

size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A link that really exists afterwards (Wine's CreateSymbolicLinkA answers
// success and makes nothing).
bool Link(const std::string &link, const std::string &target, bool folder) {
    return MakeSymbolicLink(link, target, folder) && PathExists(link);
}

class ConfinementTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        Write(JoinPath(outside, "secret.txt"), kSecret);
        ASSERT_TRUE(MakeFolder(JoinPath(outside, "folder")));
        Write(InSite("inside.txt"), "inside");
    }

    // Everything under outside/, names and bytes, to compare before and after.
    std::string Snapshot() const {
        std::string text;
        for (const char *name : {"secret.txt", "folder", "moved.txt", "copied.txt", "pwned", "new"}) {
            const std::string path = JoinPath(outside, name);
            text += std::string(name) + (PathExists(path) ? "=" : " missing") + ReadFileBytes(path).value_or("") + ";";
        }
        return text;
    }

    // One page with every tag aimed at the file location and the folder
    // location; each must be refused with QNAu.
    void ExpectRefused(const std::string &what, const std::string &file, const std::string &folder) {
        SCOPED_TRACE(what);
        const std::string before = Snapshot();
        const std::vector<std::string> tags = {
            "<quibIncludeFile fileLocation=\"" + file + "\">",
            "<quibModifyFile mode=\"write\" fileLocation=\"" + file + "\">pwned</quibModifyFile>",
            "<quibModifyFile mode=\"append\" fileLocation=\"" + file + "\">pwned</quibModifyFile>",
            "<quibListFolder folderLocation=\"" + folder + "\">",
            "<quibGetFileInfo info=\"size\" fileLocation=\"" + file + "\">",
            "<quibGetFileInfo info=\"Exists\" fileLocation=\"" + folder + "\">",
            "<quibModifyFileSystem mode=\"delete\" itemLocation=\"" + file + "\">",
            "<quibModifyFileSystem mode=\"delete\" itemLocation=\"" + folder + "\">",
            "<quibModifyFileSystem mode=\"createFile\" itemLocation=\"" + folder + "/new\">",
            "<quibModifyFileSystem mode=\"move\" itemLocation=\"" + file + "\" targetLocation=\"/moved.txt\">",
            "<quibModifyFileSystem mode=\"move\" itemLocation=\"/inside.txt\" targetLocation=\"" + folder +
                "/moved.txt\">",
            "<quibModifyFileSystem mode=\"copy\" itemLocation=\"" + file + "\" targetLocation=\"/copied.txt\">",
            "<quibModifyFileSystem mode=\"copy\" itemLocation=\"/inside.txt\" targetLocation=\"" + folder +
                "/copied.txt\">",
            "<quibModifyFileSystem mode=\"rename\" itemLocation=\"" + file + "\" targetLocation=\"/pwned\">",
        };
        std::string page;
        for (const std::string &tag : tags)
            page += tag + "\n";
        ProgramRun run = Render(page, {"--quiet"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Count(run.err, "failed (QNAu)"), tags.size()) << run.err;
        EXPECT_EQ(Count(run.err, "failed ("), tags.size()) << run.err;
        EXPECT_EQ(run.out, std::string(tags.size(), '\n'));
        EXPECT_EQ(run.out.find(kSecret), std::string::npos);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(ReadFileBytes(InSite("inside.txt")), "inside");
        EXPECT_FALSE(PathExists(InSite("moved.txt")));
        EXPECT_FALSE(PathExists(InSite("copied.txt")));
    }
};

TEST_F(ConfinementTest, ClimbingOutIsRefused) {
    struct Case {
        std::string file, folder;
    } cases[] = {
        {"../outside/secret.txt", "../outside/folder"},   {"..\\outside\\secret.txt", "..\\outside\\folder"},
        {"/../outside/secret.txt", "/../outside/folder"}, {"a/../../outside/secret.txt", "a/../../outside/folder"},
        {"/./../outside/secret.txt", "/./../outside"},
    };
    for (const Case &c : cases)
        ExpectRefused(c.file, c.file, c.folder);
}

TEST_F(ConfinementTest, AbsoluteDriveNetworkAndZeroBytePathsAreRefused) {
    const std::string secret = JoinPath(outside, "secret.txt"); // Windows form: C:\...\outside\secret.txt
    struct Case {
        std::string what, file, folder;
    } cases[] = {
        {"Windows-form absolute", secret, JoinPath(outside, "folder")},
        {"drive letter with '/'", "C:/x/secret.txt", "C:/x"},
        {"drive-relative", "C:secret.txt", "C:"},
        {"network share", "\\\\server\\share\\secret.txt", "\\\\server\\share"},
        {"network share with '/'", "//server/share/secret.txt", "//server/share"},
        {"zero byte", std::string("inside.txt\0/../../outside/secret.txt", 36), std::string("docs\0x", 6)},
        {"device name", "con", "aux"},
    };
    for (const Case &c : cases)
        ExpectRefused(c.what, c.file, c.folder);
}

TEST_F(ConfinementTest, LinksLeadingOutOfTheSiteAreRefused) {
    if (!Link(InSite("to-file"), JoinPath(outside, "secret.txt"), false) || !Link(InSite("to-folder"), outside, true)) {
        GTEST_SKIP() << "no symbolic link could be made here (under Wine none is made) " << LastHelperError();
    }
    ExpectRefused("links", "/to-file", "to-folder");
    ExpectRefused("through a linked folder", "to-folder/secret.txt", "/to-folder/folder");
}

// The host does not look again at what it found while only reading tags ran;
// a tag that changes the tree makes it look again. Here the page itself puts
// a link leading out where a folder was: a relative link, harmless where it
// was, is moved to a place from which it leads out.
TEST_F(ConfinementTest, AFolderThePageTurnsIntoALinkOutIsRefusedAfterward) {
    ASSERT_TRUE(MakeFolder(InSite("d")));
    Write(InSite("d/c.txt"), "inside");
    ASSERT_TRUE(MakeFolder(InSite("x")));
    ASSERT_TRUE(MakeFolder(InSite("x/y")));
    ASSERT_TRUE(MakeFolder(InSite("x/outside")));
    // x/y/rel leads to x/outside; moved to the site root, to the outside folder.
    if (!Link(InSite("x/y/rel"), "../outside", true)) {
        GTEST_SKIP() << "no symbolic link could be made here (under Wine none is made) " << LastHelperError();
    }
    const std::string before = Snapshot();
    ProgramRun run = Render("<quibGetFileInfo info=\"size\" fileLocation=\"/d/c.txt\">\n"
                            "<quibGetFileInfo info=\"Exists\" fileLocation=\"/d/secret.txt\">\n"
                            "<quibModifyFileSystem mode=\"rename\" itemLocation=\"/d\" targetLocation=\"e\">"
                            "<quibModifyFileSystem mode=\"move\" itemLocation=\"/x/y/rel\" targetLocation=\"/d\">\n"
                            "<quibGetFileInfo info=\"size\" fileLocation=\"/d/c.txt\">\n"
                            "<quibGetFileInfo info=\"Exists\" fileLocation=\"/d/secret.txt\">\n"
                            "<quibIncludeFile fileLocation=\"/d/secret.txt\">\n",
                            {"--quiet"});
    EXPECT_EQ(Count(run.err, "failed (QNAu)"), 3u) << run.err;
    EXPECT_EQ(Count(run.err, "on its way leads out of the site"), 3u) << run.err;
    EXPECT_EQ(run.out, "6\nFalse\n\n\n\n\n");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ConfinementTest, ALinkInsideTheSiteIsFollowed) {
    if (!Link(InSite("alias.txt"), InSite("inside.txt"), false)) {
        GTEST_SKIP() << "no symbolic link could be made here (under Wine none is made) " << LastHelperError();
    }
    ProgramRun run = Render("<quibIncludeFile fileLocation=\"alias.txt\">");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "inside");
}

TEST_F(ConfinementTest, AUnixAbsolutePathIsTakenFromTheSiteRoot) {
    // The outside file's own absolute path, as a Unix page author would write
    // it, names a path under the site root, where there is nothing.
    std::string unixAbsolute = Native(JoinPath(outside, "secret.txt"));
    for (char &c : unixAbsolute) {
        if (c == '\\') c = '/';
    }
    if (unixAbsolute.size() > 1 && unixAbsolute[1] == ':') unixAbsolute.erase(0, 2);
    const std::string before = Snapshot();
    ProgramRun run = Render("<quibIncludeFile fileLocation=\"" + unixAbsolute + "\">", {"--quiet"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("failed (QIPV)"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(kSecret), std::string::npos);
    EXPECT_EQ(Snapshot(), before);
}

} // namespace
} // namespace florrim::test
