// The demo site's pages render on a copy of the site with no failing tag, so the example a newcomer opens first stays
// working.
#include "tests/e2e/site_fixture.h"

#include <filesystem>

namespace florrim::test {
namespace {

class DemoSiteTest : public SiteTest {};

TEST_F(DemoSiteTest, EveryPageRendersWithoutAFailingTag) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(fs::path(florrim::host::os::NativePath(FLORRIM_EXAMPLE_SITE)), fs::path(Native(site)),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    // Pages that only a posted form runs (".post.") are the server's to test.
    for (const char *page : {"index.html", "posts.html", "guestbook/index.html"}) {
        SCOPED_TRACE(page);
        ProgramRun run = Host({"render", "--site", Native(site), "--state", Native(state), Native(InSite(page))});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("florrim-error"), std::string::npos) << run.out;
    }
}

// The CI check: the demo, where it lies in the source tree, has nothing for check to find.
TEST_F(DemoSiteTest, CheckFindsNothing) {
    ProgramRun run =
        Host({"check", "--site", florrim::host::os::NativePath(FLORRIM_EXAMPLE_SITE), "--state", Native(state)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace florrim::test
