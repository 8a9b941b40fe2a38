// The entry limit of a recursive quibListFolder, at its real size, through the built module.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#endif

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// 101 folders of 9,900 files each: 1,000,001 entries, one more than the walk gathers.
constexpr int kFolders = 101;
constexpr int kFilesPerFolder = 9900;

#ifndef _WIN32
// Fills the folder with the tree above, every file a hard link to one empty
// file, so that a million entries take seconds to make and little room.
// Answers the reason when it cannot.
std::string MakeTree(const std::string &posixPath) {
    const int root = open(posixPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return "cannot open " + posixPath + ": " + std::strerror(errno);
    std::string failure;
    const int one = openat(root, "one", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (one < 0) failure = std::string("cannot make the file to link: ") + std::strerror(errno);
    if (one >= 0) close(one);
    for (int f = 0; f < kFolders && failure.empty(); ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "folder-%03d", f);
        const int folder = mkdirat(root, name, 0755) == 0 ? openat(root, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (folder < 0) {
            failure = std::string("cannot make ") + name + ": " + std::strerror(errno);
            break;
        }
        for (int i = 0; i < kFilesPerFolder; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "file-%04d", i);
            if (linkat(root, "one", folder, file, 0) != 0) {
                failure = std::string("cannot link ") + name + "/" + file + ": " + std::strerror(errno);
                break;
            }
        }
        close(folder);
    }
    // The file linked to lives outside the listed folder's tree.
    if (failure.empty() && unlinkat(root, "one", 0) != 0)
        failure = std::string("cannot unlink: ") + std::strerror(errno);
    close(root);
    return failure;
}
#endif

TEST(ListFolderLimitTest, RecurseRefusesATreeOfMoreThanAMillionEntries) {
#ifdef _WIN32
    GTEST_SKIP() << "making a million files under Wine takes many minutes; the Linux builds check the limit";
#else
    // On a memory file system where there is one: the tree is made and removed in seconds.
    auto scratch = std::make_unique<ScratchFolder>(ScratchFolder::Place::kOtherFileSystem);
    if (!scratch->IsReady()) scratch = std::make_unique<ScratchFolder>();
    ASSERT_TRUE(scratch->IsReady());
    const std::string tree = scratch->Join("tree");
    ASSERT_TRUE(MakeFolder(tree)) << LastHelperError();
    const std::string made = MakeTree(NativeFromWindowsForm(tree));
    ASSERT_EQ(made, "");

    RecordingHost host;
    // The module's own heap: the test host's map of every block would double the time.
    host.UseMemoryFunctions(false);
    ASSERT_EQ(Code(host.Initialise()), "0");
    const auto list = [&] {
        host.SetParameters({{"folderLocation", tree}, {"recurse", "yes"}, {"resultVariableName", "all"}});
        return host.RunTag("quibListFolder");
    };

    EXPECT_EQ(Code(list()), "QGen");
    EXPECT_EQ(host.Reports(),
              (std::vector<Report>{{"The folder could not be listed because its tree holds more than 1000000 entries.",
                                    "List a folder further down the tree, or leave out the &quot;recurse&quot; "
                                    "parameter."}}));
    EXPECT_EQ(host.Output(), "");
    EXPECT_TRUE(host.CallsOf(QUIB_OP_WRITE_TEXT).empty());
    EXPECT_TRUE(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).empty());

    // One entry fewer is exactly the limit, and is listed in full.
    ASSERT_EQ(unlink((NativeFromWindowsForm(tree) + "/folder-000/file-0000").c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(Code(list()), "0");
    EXPECT_TRUE(host.Reports().empty());
    EXPECT_EQ(host.PageVariable("all_length"), "1000000");
    EXPECT_EQ(host.Output().substr(0, 42), "folder-000,folder-000/file-0001,folder-000");
#endif
}

} // namespace
} // namespace florrim::test
