// Region preferences through florrim-host: saved by one process, obeyed and shown by the next.
#include "tests/e2e/site_fixture.h"

#include <string>

namespace florrim::test {
namespace {

const char *const kTags[] = {"quibGetFileInfo", "quibIncludeFile", "quibModifyFile", "quibModifyFileSystem",
                             "quibListFolder"};

class PreferencesTest : public SiteTest {
protected:
    ProgramRun Prefs(const std::string &command, std::vector<std::string> fields = {},
                     const std::string &region = "default") {
        std::vector<std::string> arguments = {"prefs", command, "--state", Native(state), "--region", region};
        arguments.insert(arguments.end(), fields.begin(), fields.end());
        return Host(arguments);
    }
};

TEST_F(PreferencesTest, SavedPreferencesDisableATagInTheNextProcess) {
    Write(InSite("a.txt"), "A");
    const std::string page = "[<quibIncludeFile fileLocation=\"a.txt\">]";

    ProgramRun save =
        Prefs("save", {"quibGetFileInfo=yes", "quibModifyFile=yes", "quibModifyFileSystem=yes", "quibListFolder=yes"});
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_TRUE(PathExists(JoinPath(state, "regions\\default.prefs")));

    ProgramRun disabled = Render(page);
    EXPECT_EQ(disabled.status, 0) << disabled.err;
    EXPECT_EQ(disabled.out, "[]");

    ProgramRun show = Prefs("show");
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_TRUE(Unticked(show.out, "quibIncludeFile")) << show.out;
    for (const char *tag : kTags) {
        if (std::string(tag) != "quibIncludeFile") {
            EXPECT_TRUE(Ticked(show.out, tag)) << tag;
        }
    }

    // Another region keeps its own preferences.
    ProgramRun other = Render(page, {"--region", "other"});
    EXPECT_EQ(other.out, "[A]");
    EXPECT_TRUE(Ticked(Prefs("show", {}, "other").out, "quibIncludeFile"));

    std::vector<std::string> all;
    for (const char *tag : kTags)
        all.push_back(std::string(tag) + "=yes");
    ASSERT_EQ(Prefs("save", all).status, 0);
    EXPECT_EQ(Render(page).out, "[A]");
    ProgramRun ticked = Prefs("show");
    for (const char *tag : kTags)
        EXPECT_TRUE(Ticked(ticked.out, tag)) << tag;
}

TEST_F(PreferencesTest, BadRegionsAndFieldsAreRefused) {
    ProgramRun region = Prefs("show", {}, "../escape");
    EXPECT_EQ(region.status, 2);
    EXPECT_NE(region.err.find("region name"), std::string::npos) << region.err;
    ProgramRun field = Prefs("save", {"quibIncludeFile"});
    EXPECT_EQ(field.status, 2);
    EXPECT_FALSE(PathExists(JoinPath(state, "regions\\default.prefs")));
}

} // namespace
} // namespace florrim::test
