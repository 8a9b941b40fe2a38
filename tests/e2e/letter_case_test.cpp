// Locations in any letter case, as on Windows: a page that names `Header.html`
// includes the site's `header.html`; --case-sensitive finds names only as written.
#include "tests/e2e/site_fixture.h"

#include <string>

namespace florrim::test {
namespace {

class LetterCaseTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        ASSERT_TRUE(MakeFolder(InSite("parts"))) << LastHelperError();
        Write(InSite("parts\\header.html"), "HEADER");
    }
    const std::string page_ = "<quibIncludeFile fileLocation=\"Parts/Header.html\">|"
                              "<quibGetFileInfo info=\"size\" fileLocation=\"/PARTS/HEADER.HTML\">\n";
};

TEST_F(LetterCaseTest, ALocationInOtherCaseFindsTheFile) {
    ProgramRun run = Render(page_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "HEADER|6\n");
    EXPECT_EQ(run.err, "");
}

#ifndef _WIN32
// Windows always finds names in any case; the option is for case-sensitive systems.
TEST_F(LetterCaseTest, CaseSensitiveFindsNamesOnlyAsWritten) {
    ProgramRun run = Render(page_, {"--case-sensitive", "--quiet"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("<quibIncludeFile> failed (QIPV): The file specified in the \"fileLocation\" could not be "
                           "opened."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFileBytes(InSite("parts\\header.html")), "HEADER");
    // Written as it is on disk, the file is found with the option too.
    run = Render("<quibIncludeFile fileLocation=\"parts/header.html\">\n", {"--case-sensitive"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "HEADER\n");
}
#endif

} // namespace
} // namespace florrim::test
