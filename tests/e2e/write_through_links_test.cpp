// Write mode and append through a link in the site, with florrim-host's confinement root set: both change the file the
// link leads to, and the link stays.
#include "tests/e2e/site_fixture.h"

#include <string>

namespace florrim::test {
namespace {

// A link that really exists afterwards (Wine's CreateSymbolicLinkA answers success and makes nothing).
bool Link(const std::string &link, const std::string &target) {
    return MakeSymbolicLink(link, target, false) && PathExists(link);
}

class WriteThroughLinksTest : public SiteTest {};

TEST_F(WriteThroughLinksTest, BothModesChangeTheFileTheLinkLeadsTo) {
    ASSERT_TRUE(MakeFolder(InSite("data")));
    Write(InSite("data\\real.txt"), "old");
    if (!Link(InSite("alias.txt"), "data/real.txt")) {
        GTEST_SKIP() << "no symbolic link could be made here (under Wine none is made) " << LastHelperError();
    }
    ProgramRun run = Render("<quibModifyFile mode=\"append\" fileLocation=\"/alias.txt\" appendCRLF=\"no\">+a"
                            "</quibModifyFile><quibModifyFile mode=\"write\" fileLocation=\"alias.txt\" "
                            "appendCRLF=\"no\">written</quibModifyFile><quibModifyFile mode=\"append\" "
                            "fileLocation=\"/alias.txt\" appendCRLF=\"no\">+b</quibModifyFile>"
                            "<quibIncludeFile fileLocation=\"/alias.txt\">");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "written+b");
    EXPECT_EQ(ReadFileBytes(InSite("data\\real.txt")), "written+b");
    // Still a link: writing to the real file shows through it.
    Write(InSite("data\\real.txt"), "changed");
    EXPECT_EQ(ReadFileBytes(InSite("alias.txt")), "changed");
}

// florrim-host's resolver already refuses a link that leads nowhere (the
// module, asked directly, refuses it too: could not be created).
TEST_F(WriteThroughLinksTest, ALinkToNothingIsRefusedAndStays) {
    if (!Link(InSite("dangling.txt"), "missing/real.txt")) {
        GTEST_SKIP() << "no symbolic link could be made here (under Wine none is made) " << LastHelperError();
    }
    ProgramRun run = Render("<quibModifyFile mode=\"write\" fileLocation=\"/dangling.txt\">new</quibModifyFile>");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("(QNAu)"), std::string::npos) << run.err;
    EXPECT_TRUE(PathExists(InSite("dangling.txt")));
    EXPECT_FALSE(PathExists(InSite("missing")));
}

} // namespace
} // namespace florrim::test
