// What a served site never answers: private patterns, names beginning with '.', the token file and the state folder.
#include "host/server/site_map.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using florrim::host::MatchesPrivatePattern;
using florrim::host::PrivatePatternProblem;
using florrim::host::SiteMap;
using florrim::host::SitePrivacy;
using florrim::host::SiteTarget;
using namespace florrim::test;

TEST(PrivatePatternTest, MatchesPathsFromTheSiteRootIgnoringAsciiCase) {
    struct Case {
        const char *pattern, *path;
        bool matches;
    } cases[] = {
        {"/private/**", "/private/a.txt", true},
        {"/private/**", "/private/deep/down/a.txt", true},
        {"/private/**", "/private", true}, // the folder too: asking for it must not tell it is there
        {"/private/**", "/PRIVATE/A.TXT", true},
        {"/private/**", "/privateer/a.txt", false},
        {"/private/**", "/docs/private/a.txt", false},
        {"/private", "/private/a.txt", true}, // a folder that matches takes what is in it along
        {"/*.log", "/visits.log", true},
        {"/*.log", "/logs/visits.log", false},
        {"/*.LOG", "/Visits.Log", true},
        {"/**/*.log", "/visits.log", true},
        {"/**/*.log", "/a/b/visits.log", true},
        {"/**/*.log", "/a/visits.log.txt", false},
        {"/data/*/secret.txt", "/data/x/secret.txt", true},
        {"/data/*/secret.txt", "/data/x/y/secret.txt", false},
        {"/data/**/secret.txt", "/data/secret.txt", true},
        {"/a*b*c", "/axxbyyc", true},
        {"/a*b*c", "/axxbyyd", false},
        {"/a*b*c", "/abcbc", true},
        {"/**", "/anything", true},
        {"/guestbook/entries.html", "/guestbook/entries.html", true},
        {"/guestbook/entries.html", "/guestbook/index.html", false},
    };
    // The row "/a*b*c" against "/abcbc" needs a matcher that tries again: if the second '*'
    // settles for the first 'c', "bc" is left over, while letting it take "cb" reaches the end.
    for (const Case &c : cases) {
        EXPECT_EQ(MatchesPrivatePattern(c.pattern, c.path), c.matches) << c.pattern << " against " << c.path;
    }
}

TEST(PrivatePatternTest, PatternsThatCannotBeUsedAreNamed) {
    struct Case {
        const char *pattern, *problem; // a part of the reason; "" when the pattern is fine
    } cases[] = {
        {"/private/**", ""},
        {"/**/*.log", ""},
        {"private/**", "must begin with '/'"},
        {"*.log", "must begin with '/'"},
        {"", "must begin with '/'"},
        {"/", "the whole site"},
        {"/a/../b", "'.' or '..'"},
        {"/a\tb", "control character"},
    };
    for (const Case &c : cases) {
        const std::string problem = PrivatePatternProblem(c.pattern);
        // A usable pattern is compared with the empty string outright. Searching for "" succeeds
        // in any text, so the search below would pass even if a good pattern were refused.
        if (c.problem[0] == '\0') {
            EXPECT_EQ(problem, "") << c.pattern;
        } else {
            // Only a part of the reason is looked for, so the words around it can change without
            // breaking the row.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.pattern << ": " << problem;
        }
    }
}

// GoogleTest builds a new fixture for each test, so each one starts from the same site and chooses
// its own privacy settings through Open.
class SiteMapPrivacyTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    // Kept in Windows form, which the scratch helpers take. The host code is handed native paths,
    // so each path goes through NativeFromWindowsForm on its way there.
    std::string site;

    // A failed ASSERT here keeps the test body from running, so no test judges a half-built site.
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        site = scratch.Join("site");
        // The empty name makes the site folder itself, so it comes first. Likewise "docs" comes
        // before the folder inside it.
        for (const char *folder : {"", "private", ".git", "docs", "docs\\.hidden", "state"}) {
            ASSERT_TRUE(MakeFolder(JoinPath(site, folder))) << LastHelperError();
        }
        // The private files really exist, so a Missing answer for one of them comes from the
        // privacy rules and not from an absent file. One byte of content is enough, since the
        // tests look at kinds and paths and never read the files back.
        for (const char *file :
             {"index.html", "docs\\a.txt", "docs\\.env", "docs\\.hidden\\b.txt", ".git\\config",
              "private\\entries.html", "private\\index.html", "token.txt", "state\\default.prefs", "visits.log"}) {
            ASSERT_TRUE(WriteFileBytes(JoinPath(site, file), "x")) << LastHelperError();
        }
    }

    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a map. A failed opening is therefore reported and the test goes on.
    SiteMap Open(SitePrivacy privacy) {
        SiteMap map;
        std::string error;
        // The list of extensions decides what counts as a page: "/index.html" is found as Page,
        // while "/docs/a.txt" is a plain File.
        EXPECT_TRUE(map.Open(NativeFromWindowsForm(site), {".html"}, privacy, &error)) << error;
        return map;
    }
};

TEST_F(SiteMapPrivacyTest, PrivateEntriesAreMissingInEverySpellingAndTheRestIsServed) {
    SitePrivacy privacy;
    // Both places lie inside the site here, so they have to be hidden although their names do not
    // begin with a dot.
    privacy.tokenFile = NativeFromWindowsForm(JoinPath(site, "token.txt"));
    privacy.stateFolder = NativeFromWindowsForm(JoinPath(site, "state"));
    const SiteMap map = Open(privacy);
    // Dot pieces and backslashes are settled before the rules are applied:
    // "/docs/../private/entries.html" and "/private\\entries.html" both come down to
    // "/private/entries.html" and are missing like it.
    struct Case {
        const char *path;
        SiteTarget::Kind kind;
    } cases[] = {
        {"/index.html", SiteTarget::Kind::Page},
        {"/docs/a.txt", SiteTarget::Kind::File},
        {"/visits.log", SiteTarget::Kind::File},
        {"/docs/.env", SiteTarget::Kind::Missing},
        {"/docs/.hidden/b.txt", SiteTarget::Kind::Missing},
        {"/docs/.hidden/", SiteTarget::Kind::Missing},
        {"/.git/config", SiteTarget::Kind::Missing},
        {"/.git", SiteTarget::Kind::Missing},
        {"/private/entries.html", SiteTarget::Kind::Missing},
        {"/private/", SiteTarget::Kind::Missing},
        {"/private", SiteTarget::Kind::Missing},
        {"/PRIVATE/ENTRIES.HTML", SiteTarget::Kind::Missing},
        {"/docs/../private/entries.html", SiteTarget::Kind::Missing},
        {"/./private/./entries.html", SiteTarget::Kind::Missing},
        {"/private\\entries.html", SiteTarget::Kind::Missing},
        {"/token.txt", SiteTarget::Kind::Missing},
        {"/TOKEN.TXT", SiteTarget::Kind::Missing},
        {"/state/default.prefs", SiteTarget::Kind::Missing},
        {"/state/", SiteTarget::Kind::Missing},
        // A dot piece that '..' takes away again names a public file.
        {"/.git/../docs/a.txt", SiteTarget::Kind::File},
    };
    for (const Case &c : cases) {
        const SiteTarget target = map.Find(c.path);
        EXPECT_EQ(static_cast<int>(target.kind), static_cast<int>(c.kind)) << c.path << " " << target.reason;
        // A missing target must carry no path, so a caller that overlooks the kind has nothing to
        // open.
        if (c.kind == SiteTarget::Kind::Missing) EXPECT_EQ(target.nativePath, "") << c.path;
    }
}

TEST_F(SiteMapPrivacyTest, AStateFolderThatHoldsTheSiteHidesNothing) {
    SitePrivacy privacy;
    // The state folder is the parent of the site. If everything below it were hidden, no page
    // could be served, so the rule must not apply in this direction.
    privacy.stateFolder = NativeFromWindowsForm(scratch.Path());
    privacy.tokenFile = NativeFromWindowsForm(scratch.Join("token.txt"));
    const SiteMap map = Open(privacy);
    EXPECT_EQ(map.Find("/docs/a.txt").kind, SiteTarget::Kind::File);
    EXPECT_EQ(map.Find("/index.html").kind, SiteTarget::Kind::Page);
}

TEST_F(SiteMapPrivacyTest, GivenPatternsReplaceTheDefault) {
    SitePrivacy privacy;
    // Patterns given here take the place of the default ones instead of adding to them, which is
    // why "/private/entries.html" turns into a page below.
    privacy.patterns = {"/*.log", "/docs/a.*"};
    const SiteMap map = Open(privacy);
    EXPECT_EQ(map.Find("/visits.log").kind, SiteTarget::Kind::Missing);
    EXPECT_EQ(map.Find("/docs/A.TXT").kind, SiteTarget::Kind::Missing);
    EXPECT_EQ(map.Find("/private/entries.html").kind, SiteTarget::Kind::Page);
    EXPECT_EQ(map.Find("/.git/config").kind, SiteTarget::Kind::Missing) << "names beginning with '.' always";

    SiteMap refused;
    std::string error;
    // One unusable pattern makes the whole opening fail, and the error quotes it, so a site is not
    // served with a rule silently dropped.
    EXPECT_FALSE(refused.Open(NativeFromWindowsForm(site), {".html"}, SitePrivacy{{"*.log"}, "", ""}, &error));
    EXPECT_NE(error.find("\"*.log\" must begin with '/'"), std::string::npos) << error;
}

// Neither "/docs/to-private" nor "/docs/env.txt" is private by its own name. They can be refused
// only by looking at where the links lead.
TEST_F(SiteMapPrivacyTest, ALinkInsideTheSiteDoesNotLeadToAPrivateEntry) {
    // The last argument tells whether the target is a folder, a difference Windows keeps in the
    // link itself.
    if (!MakeSymbolicLink(JoinPath(site, "docs\\to-private"), JoinPath(site, "private"), true) ||
        !MakeSymbolicLink(JoinPath(site, "docs\\env.txt"), JoinPath(site, "docs\\.env"), false)) {
        GTEST_SKIP() << "no symbolic link could be made here (under Wine none is made) " << LastHelperError();
    }
    const SiteMap map = Open(SitePrivacy());
    for (const char *path : {"/docs/to-private/entries.html", "/docs/to-private/", "/docs/env.txt"}) {
        EXPECT_EQ(map.Find(path).kind, SiteTarget::Kind::Missing) << path;
    }
    // The check after the open, on the handle's own path, refuses them too.
    EXPECT_FALSE(map.Holds(NativeFromWindowsForm(JoinPath(site, "private\\entries.html"))));
    EXPECT_FALSE(map.Holds(NativeFromWindowsForm(JoinPath(site, "docs\\.env"))));
    // The counterpart to the two refusals: Holds must still accept a public file, or a check that
    // refused everything would pass.
    EXPECT_TRUE(map.Holds(NativeFromWindowsForm(JoinPath(site, "docs\\a.txt"))));
}

} // namespace
