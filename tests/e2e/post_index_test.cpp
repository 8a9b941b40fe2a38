// A post index through florrim-host: a listing with details sorted by date, a loop over it, sizes and formatted dates.
#include "tests/e2e/site_fixture.h"

#include <string>

namespace florrim::test {
namespace {

TEST_F(SiteTest, PostIndexSortedByDateDescending) {
    ASSERT_TRUE(MakeFolder(InSite("posts")));
    ASSERT_TRUE(MakeFolder(InSite("posts\\img")));
    Write(InSite("posts\\hello.html"), "hello");
    Write(InSite("posts\\second.html"), "second post!");
    Write(InSite("posts\\third.html"), "");
    Write(InSite("posts\\notes.txt"), "not a post");
    Write(InSite("posts\\.draft.html"), "hidden");
    ASSERT_TRUE(SetModificationTime(InSite("posts\\hello.html"), {2025, 3, 1, 10, 0, 0})) << LastHelperError();
    ASSERT_TRUE(SetModificationTime(InSite("posts\\second.html"), {2026, 1, 15, 8, 30, 0})) << LastHelperError();
    ASSERT_TRUE(SetModificationTime(InSite("posts\\third.html"), {2024, 12, 31, 23, 59, 59})) << LastHelperError();

    const std::string page =
        "<p>Posts: <quibListFolder folderLocation=\"posts\" filter=\"files\" pattern=\"*.html\" sort=\"modified\" "
        "order=\"descending\" details=\"yes\" delimiter=\", \" resultVariableName=\"posts\"></p>\n"
        "<ul>\n"
        "<quibLoop count=\"posts_length\" index=\"i\">"
        "<li><a href=\"posts/<quibVar name=\"posts_{i}_name\">\"><quibVar name=\"posts_{i}_name\"></a> "
        "<quibVar name=\"posts_{i}_size\"> bytes, "
        "<quibDate value=\"{posts_{i}_modified}\" format=\"%Y-%m-%d %H:%M\"></li>\n"
        "</quibLoop></ul>\n";
    ProgramRun run = Render(page);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "<p>Posts: second.html, hello.html, third.html</p>\n"
                       "<ul>\n"
                       "<li><a href=\"posts/second.html\">second.html</a> 12 bytes, 2026-01-15 08:30</li>\n"
                       "<li><a href=\"posts/hello.html\">hello.html</a> 5 bytes, 2025-03-01 10:00</li>\n"
                       "<li><a href=\"posts/third.html\">third.html</a> 0 bytes, 2024-12-31 23:59</li>\n"
                       "</ul>\n");
}

// A loop whose count is not set fails visibly, and the exit status says so.
TEST_F(SiteTest, LoopWithoutItsCountFails) {
    ProgramRun run = Render("<quibLoop count=\"posts_length\">never</quibLoop>done\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("never"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("florrim-error"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("done\n"), std::string::npos) << run.out;
}

} // namespace
} // namespace florrim::test
