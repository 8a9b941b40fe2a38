// Location resolution: a table of locations against a scratch site, links included.
#include "host/os_environment.h"
#include "host/os_files.h"
#include "host/site_resolver.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using florrim::host::LetterCase;
using florrim::host::Resolution;
using florrim::host::SiteResolver;
using namespace florrim::test;

// Each test gets a site with "a.txt" and an empty "sub", beside a folder "outside" that no
// location may reach. The page "sub\\page.html" is never written to disk, so opening the resolver
// must work without it.
class SiteResolverTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    // The same folder twice: the Windows form for the scratch helpers, the native form for the
    // resolver and the expected answers.
    std::string site, nativeSite;
    SiteResolver resolver;

    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        site = scratch.Join("site");
        ASSERT_TRUE(MakeFolder(site));
        // It stands next to the site, so a single step above the root would be enough to reach it.
        ASSERT_TRUE(MakeFolder(scratch.Join("outside")));
        ASSERT_TRUE(MakeFolder(JoinPath(site, "sub")));
        ASSERT_TRUE(WriteFileBytes(JoinPath(site, "a.txt"), "a"));
        ASSERT_TRUE(WriteFileBytes(scratch.Join("outside\\secret.txt"), "s"));
        nativeSite = NativeFromWindowsForm(site);
        std::string error;
        // The page lies in "sub" so that the two starting points can be told apart: "b.txt" means
        // "sub/b.txt", while "/a.txt" starts at the root. Letter case is given outright, so the
        // environment has no say in these tests.
        ASSERT_TRUE(
            resolver.Open(nativeSite, NativeFromWindowsForm(JoinPath(site, "sub\\page.html")), &error, LetterCase::Any))
            << error;
    }

    // The native path of a place in the site, "" for the root.
    std::string Expected(const std::string &relative) const {
        std::string path = nativeSite;
        // The root is expected without a separator at its end, as for the locations "/" and "..".
        if (relative.empty()) return path;
        path += florrim::host::os::PathSeparator();
        // Tables write '/' on every platform, and it becomes the separator the native path uses
        // here.
        for (char c : relative)
            path += c == '/' ? florrim::host::os::PathSeparator() : c;
        return path;
    }

    // The link is named from the site root, but the target is passed on untouched, so callers give
    // a full path. True means that the link was made and is also found afterwards, which lets a
    // test skip itself where links do not work.
    bool Link(const std::string &relative, const std::string &target, bool folder) {
        const std::string link = JoinPath(site, relative);
        return MakeSymbolicLink(link, target, folder) && PathExists(link);
    }
};

// Locations resolve whether or not anything exists there, so a page can name a file it is about to
// create. '..' just takes away the piece before it: "./x/../b.txt" works without an "x", and
// "/a.txt/../sub" works although "a.txt" is a file.
TEST_F(SiteResolverTest, LocationsInsideTheSite) {
    struct Case {
        // The expected place is counted from the site root, even where the location starts at the
        // page's folder.
        std::string location, expected;
    } cases[] = {
        {"/a.txt", "a.txt"},
        {"\\a.txt", "a.txt"},
        {"b.txt", "sub/b.txt"},
        {"../a.txt", "a.txt"},
        {"..\\a.txt", "a.txt"},
        {"./x/../b.txt", "sub/b.txt"},
        {"/sub//b.txt", "sub/b.txt"},
        {"/", ""},
        {"..", ""},
        {"/missing/deeper/new.txt", "missing/deeper/new.txt"},
        {"/a.txt/../sub", "sub"},
        {"/etc/passwd", "etc/passwd"}, // from the site root, like every '/' location
        {"console.txt", "sub/console.txt"},
        {"com10", "sub/com10"},
        {"name with spaces.txt", "sub/name with spaces.txt"},
    };
    // "console.txt" and "com10" guard against refusing too much: they merely begin like the device
    // names "con" and "com1".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        Resolution r = resolver.Resolve(c.location);
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.nativePath, Expected(c.expected));
        EXPECT_EQ(r.modulePath, florrim::host::os::ModulePath(r.nativePath));
    }
}

TEST_F(SiteResolverTest, TheAnswerIsAWindowsFormPath) {
    Resolution r = resolver.Resolve("/a.txt");
    ASSERT_TRUE(r.ok);
    // Makes sure there is a second character before the drive colon is looked for at index 1.
    ASSERT_GE(r.modulePath.size(), 3u);
    EXPECT_EQ(r.modulePath[1], ':');
    EXPECT_EQ(r.modulePath.find('/'), std::string::npos) << r.modulePath;
    EXPECT_EQ(r.modulePath.substr(r.modulePath.size() - 6), "\\a.txt");
}

// Climbing is judged at every step, not by where the path ends. From "sub", the first '..' of
// "../../a.txt" reaches the root and the second leaves it, so the location is refused.
TEST_F(SiteResolverTest, LocationsThatLeaveTheSiteOrNameNoFileAreRefused) {
    struct Case {
        // The location is a std::string because one row holds a zero byte, where a plain C string
        // would end after "a".
        std::string location, reason;
    } cases[] = {
        {"", "empty"},
        {"../../a.txt", "climbs out"},
        {"/..", "climbs out"},
        {"\\..\\outside", "climbs out"},
        {"/sub/../../outside/secret.txt", "climbs out"},
        {"C:\\x", "':'"},
        {"c:/x", "':'"},
        {"C:x", "':'"},
        {"a.txt:stream", "':'"},
        {"\\\\server\\share\\x", "network share"},
        {"//server/share", "network share"},
        {"/\\server", "network share"},
        {std::string("a\0b", 3), "zero byte"},
        {"a\tb", "control character"},
        {"a\x7f", "control character"},
        {"*.txt", "'*'"},
        {"a?", "'?'"},
        {"a|b", "'|'"},
        {"con", "reserved device"},
        {"NUL.txt", "reserved device"},
        {"/sub/Com1/x", "reserved device"},
        {"lpt9.log", "reserved device"},
        {"con .txt", "reserved device"},
        {"a.txt.", "ends with a dot or a space"},
        {"a.txt ", "ends with a dot or a space"},
    };
    // A device name counts with any extension, in any folder and in any letter case, and also with
    // a space before the dot, as in "con .txt". Windows drops dots and spaces at the end of a
    // name, so "a.txt." would otherwise be a second spelling of "a.txt".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        Resolution r = resolver.Resolve(c.location);
        EXPECT_FALSE(r.ok) << r.nativePath;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    // The reason quotes the location with control bytes made visible.
    EXPECT_NE(resolver.Resolve(std::string("a\0b", 3)).reason.find("\"a\\x00b\""), std::string::npos);
}

TEST_F(SiteResolverTest, LinksAreFollowedAndMustStayInside) {
    const std::string outside = scratch.Join("outside");
    // Two links lead out, "sub\\alias" leads to a file inside, and "back" leads to the site root
    // itself, so a path can go through one link and meet another.
    if (!Link("to-file", JoinPath(outside, "secret.txt"), false) || !Link("to-folder", outside, true) ||
        !Link("sub\\alias", JoinPath(site, "a.txt"), false) || !Link("back", site, true)) {
        GTEST_SKIP() << "no symbolic link could be made here (under Wine none is made) " << LastHelperError();
    }
    // In "/back/to-file" the first link stays inside and the second leads out. The reason names
    // the second as the location spells it, "/back/to-file", and not by its shorter place
    // "/to-file".
    struct Case {
        std::string location;
        bool ok;
        std::string link; // the one refused, named from the site root, never by where it leads
    } cases[] = {
        {"/to-file", false, "/to-file"},
        {"/to-folder", false, "/to-folder"},
        {"/to-folder/secret.txt", false, "/to-folder"},
        {"/to-folder/missing/new.txt", false, "/to-folder"},
        {"alias", true, ""},
        {"/back/sub/alias", true, ""},
        {"/back/to-file", false, "/back/to-file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        Resolution r = resolver.Resolve(c.location);
        EXPECT_EQ(r.ok, c.ok) << r.reason;
        if (!c.ok) {
            EXPECT_NE(r.reason.find("the link \"" + c.link + "\" on its way leads out of the site"), std::string::npos)
                << r.reason;
            // The reason may reach whoever wrote the page, so it must not give away the folder
            // outside the site.
            EXPECT_EQ(r.reason.find(outside), std::string::npos) << r.reason;
        }
    }
    // Made apart from the others, so a system that makes no link to an absent target still runs
    // the table above. The target would lie outside, yet the reason says "nowhere" because there
    // is nothing at its end.
    if (Link("dangling", JoinPath(outside, "nothing.txt"), false)) {
        Resolution r = resolver.Resolve("/dangling");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.reason.find("the link \"/dangling\" on its way leads nowhere"), std::string::npos) << r.reason;
    }
}

// Each piece is the entry the module will use: as written, else in other
// letter case; the answer names it as on disk. On Windows the file system
// finds it itself, and the answer stays as written.
TEST_F(SiteResolverTest, NamesInOtherLetterCaseAreTheEntriesOnDisk) {
    ASSERT_TRUE(MakeFolder(JoinPath(site, "Docs")));
    ASSERT_TRUE(WriteFileBytes(JoinPath(site, "Docs\\Report.txt"), "r"));
    // A second resolver for the same site and page, differing only in how it treats letter case,
    // so each location can be compared under both rules.
    SiteResolver asWritten;
    std::string error;
    ASSERT_TRUE(asWritten.Open(nativeSite, Expected("sub/page.html"), &error, LetterCase::AsWritten)) << error;
    struct Case {
        // A piece with no entry on disk keeps its spelling while those before it are corrected:
        // "../DOCS/new.TXT" goes up from "sub", finds "Docs" and then keeps "new.TXT".
        std::string location, onDisk, written;
    } cases[] = {
        {"/A.TXT", "a.txt", "A.TXT"},
        {"/a.txt", "a.txt", "a.txt"},
        {"/docs/REPORT.TXT", "Docs/Report.txt", "docs/REPORT.TXT"},
        {"../DOCS/new.TXT", "Docs/new.TXT", "DOCS/new.TXT"},
        {"/SUB/MISSING/X", "sub/MISSING/X", "SUB/MISSING/X"},
        {"/A.TXT/../Sub", "sub", "Sub"},
    };
    // Decides which column the case-ignoring resolver must give, since a file system that ignores
    // case itself leaves the spelling alone.
    const bool fileSystemIgnoresCase = florrim::host::os::CaseInsensitivePaths();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        Resolution any = resolver.Resolve(c.location);
        ASSERT_TRUE(any.ok) << any.reason;
        EXPECT_EQ(any.nativePath, Expected(fileSystemIgnoresCase ? c.written : c.onDisk));
        EXPECT_EQ(any.modulePath, florrim::host::os::ModulePath(any.nativePath));
        Resolution exact = asWritten.Resolve(c.location);
        ASSERT_TRUE(exact.ok) << exact.reason;
        // With AsWritten the spelling is kept on every platform. Where case matters, "/A.TXT" then
        // names a file that does not exist yet, which is still a good answer.
        EXPECT_EQ(exact.nativePath, Expected(c.written));
    }
}

// If "/FLNK" were taken for a new name while the module later opened "flnk", the link would lead
// out unnoticed. The resolver has to find the same entry the module will.
TEST_F(SiteResolverTest, ALinkOutIsRefusedInEveryLetterCase) {
    if (florrim::host::os::CaseInsensitivePaths()) {
        GTEST_SKIP() << "the file system finds names in any letter case itself and holds no two names that differ "
                        "only in case";
    }
    const std::string outside = scratch.Join("outside");
    if (!Link("flnk", outside, true) || !Link("back", site, true)) {
        GTEST_SKIP() << "no symbolic link could be made here " << LastHelperError();
    }
    // Two files whose names differ only in case, which makes "/BOTH.TXT" fit both and neither
    // exactly. 'B' is 0x42 and 'b' is 0x62, so "Both.txt" comes first and is chosen.
    ASSERT_TRUE(WriteFileBytes(JoinPath(site, "Both.txt"), "upper"));
    ASSERT_TRUE(WriteFileBytes(JoinPath(site, "both.TXT"), "lower"));
    SiteResolver asWritten;
    std::string error;
    ASSERT_TRUE(asWritten.Open(nativeSite, Expected("sub/page.html"), &error, LetterCase::AsWritten)) << error;
    struct Case {
        std::string location;
        const char *onDisk; // nullptr: refused as a link out of the site
    } cases[] = {
        {"/FLNK", nullptr},
        {"/Flnk/secret.txt", nullptr},
        {"../fLnK/SECRET.TXT", nullptr},
        {"/flnk/new.txt", nullptr},
        {"/BACK/A.TXT", "back/a.txt"},
        {"/BACK/FLNK", nullptr},
        // The exact name first; else the first in byte order of those in other case.
        {"/both.TXT", "both.TXT"},
        {"/Both.txt", "Both.txt"},
        {"/BOTH.TXT", "Both.txt"},
    };
    // "/BACK/FLNK" needs the lookup twice: "BACK" is found as the link to the root, and there
    // "FLNK" is found as the link that leads out.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        Resolution r = resolver.Resolve(c.location);
        if (c.onDisk == nullptr) {
            EXPECT_FALSE(r.ok) << r.nativePath;
            EXPECT_NE(r.reason.find("leads out of the site"), std::string::npos) << r.reason;
        } else {
            ASSERT_TRUE(r.ok) << r.reason;
            EXPECT_EQ(r.nativePath, Expected(c.onDisk));
        }
    }
    // Found only as written, "/FLNK" is no entry: the module will not use the link either.
    Resolution exact = asWritten.Resolve("/FLNK/secret.txt");
    ASSERT_TRUE(exact.ok) << exact.reason;
    EXPECT_EQ(exact.nativePath, Expected("FLNK/secret.txt"));
    // Spelled as on disk, the link is found under this rule too, and it is refused.
    EXPECT_FALSE(asWritten.Resolve("/flnk").ok);
}

TEST_F(SiteResolverTest, OpenWantsAnExistingSiteHoldingThePage) {
    SiteResolver other;
    std::string error;
    EXPECT_FALSE(other.Open(NativeFromWindowsForm(scratch.Join("nothing")), nativeSite + "/p.html", &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    // The site is good here and only the page is wrong, so this failure is told apart from the one
    // before by its reason.
    EXPECT_FALSE(other.Open(nativeSite, NativeFromWindowsForm(scratch.Join("outside\\p.html")), &error));
    EXPECT_NE(error.find("is not inside the site"), std::string::npos) << error;
    EXPECT_EQ(resolver.PageModulePath(), florrim::host::os::ModulePath(Expected("sub/page.html")));
}

} // namespace

namespace {

// Opened without a choice, the resolver finds names as the module is told by the environment.
TEST(LetterCaseOfTheModule, ReadsTheSwitchAsTheModuleDoes) {
    namespace os = florrim::host::os;
    struct Case {
        const char *value;
        LetterCase expected;
    } cases[] = {
        {"1", LetterCase::AsWritten}, {"yes", LetterCase::AsWritten}, {"0", LetterCase::Any}, {"", LetterCase::Any}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The four rows run in one process and expect different answers, so the variable has to be
        // read at each call. A value remembered from the first row would fail at "0".
        ASSERT_TRUE(os::SetProcessVariable(os::kCaseSensitiveVariable, c.value));
        EXPECT_EQ(florrim::host::LetterCaseOfTheModule(), c.expected);
    }
}

} // namespace
