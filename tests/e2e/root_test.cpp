// The site root itself: no page may rename, move or delete it, however the location is written.
#include "tests/e2e/site_fixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace florrim::test {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

using RootTest = SiteTest;

// The site root is not a page's to rename, move or delete, however it is written.
TEST_F(RootTest, TheSiteRootCannotBeRenamedMovedOrDeleted) {
    struct Spelling {
        const char *location;
        const char *page;
    } spellings[] = {
        {"/", "index.html"},  {"\\", "index.html"},         {".", "index.html"},
        {"/.", "index.html"}, {"../..", "a\\b\\page.html"},
    };
    for (const Spelling &spelling : spellings) {
        for (const char *action : {"rename", "move", "delete"}) {
            SCOPED_TRACE(std::string(action) + " " + spelling.location);
            fs::create_directories(Native(InSite("a\\b")));
            Write(InSite("0-keep.txt"), "keep");
            const std::string tag = std::string("<quibModifyFileSystem mode=\"") + action + "\" itemLocation=\"" +
                                    spelling.location + "\"" +
                                    (std::string(action) == "rename" ? " targetLocation=\"renamed\""
                                     : std::string(action) == "move" ? " targetLocation=\"/a/moved\""
                                                                     : "") +
                                    ">";
            ProgramRun run = Render(tag, {"--quiet"}, spelling.page);
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string expected = std::string(action) == "rename" ? "could not be renamed"
                                         : std::string(action) == "move" ? "could not be moved"
                                                                         : "could not be deleted";
            EXPECT_EQ(Count(run.err, expected), 1u) << run.err;
            // The site folder stays where it was, and nothing appears beside it.
            EXPECT_TRUE(PathExists(site));
            std::vector<std::string> beside;
            for (const fs::directory_entry &entry : fs::directory_iterator(Native(scratch.Path()))) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".run-", 0) != 0) beside.push_back(name);
            }
            std::sort(beside.begin(), beside.end());
            EXPECT_EQ(beside, (std::vector<std::string>{"outside", "site"}));
            // A delete empties what the page may delete (this file comes before the
            // folder that holds a page, which the host may hold open); the others leave it.
            EXPECT_EQ(PathExists(InSite("0-keep.txt")), std::string(action) != "delete");
        }
    }
}

} // namespace
} // namespace florrim::test
