// Races against florrim-host: folders swapped for links that lead out while pages work through them.
//
// The host checks a location and hands the module a path; a folder on that
// path may become a link to a folder outside the site before the module uses
// it. Every use must stay inside the site all the same: an outside canary tree
// is compared, contents, sizes, times and names, before and after, and its
// bytes must never appear in a page.
#include "tests/e2e/site_fixture.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace florrim::test {
namespace {

namespace fs = std::filesystem;

const char kCanary[] = "CANARY";

size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Every entry under `root`: its name, kind, size, modification time and bytes.
std::string Snapshot(const std::string &root) {
    std::vector<std::string> lines;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        struct stat status;
        if (lstat(entry.path().c_str(), &status) != 0) continue;
        std::ostringstream line;
        line << fs::relative(entry.path(), root).string() << ' ' << (status.st_mode & S_IFMT) << ' '
             << (status.st_mode & 07777) << ' ' << status.st_size << ' ' << status.st_mtim.tv_sec << '.'
             << status.st_mtim.tv_nsec;
        if (S_ISREG(status.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            line << ' ' << std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

void WriteNative(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Swaps two names with renameat2(RENAME_EXCHANGE) until told to stop.
class Swapper {
public:
    Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
            }
        });
    }
    ~Swapper() { Stop(); }
    // Stops, leaving the names as they were at the start; answers the number of swaps.
    long Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            if (swaps_ % 2 != 0 && renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
                ++swaps_;
            }
        }
        return swaps_;
    }

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    long swaps_ = 0;
    std::thread thread_;
};

class RaceTest : public SiteTest {
protected:
    std::string SiteNative(const std::string &relative) const { return Native(InSite(relative)); }
    std::string OutsideNative(const std::string &relative) const { return Native(JoinPath(outside, relative)); }
};

TEST_F(RaceTest, AFolderSwappedForALinkOutNeverLetsAnOperationOut) {
    // The swap this race needs is one step; FUSE file systems (bindfs) have none.
    WriteNative(SiteNative("swap-a"), "a");
    WriteNative(SiteNative("swap-b"), "b");
    const bool canSwap =
        renameat2(AT_FDCWD, SiteNative("swap-a").c_str(), AT_FDCWD, SiteNative("swap-b").c_str(), RENAME_EXCHANGE) == 0;
    ASSERT_TRUE(canSwap || errno == EINVAL) << strerror(errno);
    ASSERT_EQ(unlink(SiteNative("swap-a").c_str()), 0);
    ASSERT_EQ(unlink(SiteNative("swap-b").c_str()), 0);
    if (!canSwap) GTEST_SKIP() << "the file system has no RENAME_EXCHANGE to swap the folder and the link with";
    // site/w is a folder; site/evil a link to the outside folder, which holds
    // a canary under every name the page uses.
    ASSERT_TRUE(MakeFolder(InSite("w")));
    WriteNative(SiteNative("w/c.txt"), "inside");
    for (const char *name : {"c.txt", "log.txt", "new.txt", "made.txt", "copy.txt", "moved.txt"}) {
        WriteNative(OutsideNative(name), std::string(kCanary) + " " + name);
    }
    ASSERT_TRUE(MakeFolder(JoinPath(outside, "dir")));
    fs::create_directories(OutsideNative("tree/sub"));
    WriteNative(OutsideNative("tree/sub/x.txt"), std::string(kCanary) + " tree");
    ASSERT_EQ(symlink("../outside", SiteNative("evil").c_str()), 0);
    const std::string before = Snapshot(Native(outside));

    const std::vector<std::string> tags = {
        "<quibIncludeFile fileLocation=\"/w/c.txt\">",
        "<quibListFolder folderLocation=\"/w\" delimiter=\",\">",
        "<quibGetFileInfo info=\"size\" fileLocation=\"/w/c.txt\">",
        "<quibModifyFile mode=\"append\" fileLocation=\"/w/log.txt\">A</quibModifyFile>",
        "<quibModifyFile mode=\"write\" fileLocation=\"/w/new.txt\">W</quibModifyFile>",
        "<quibModifyFileSystem mode=\"createFile\" itemLocation=\"/w/made.txt\">",
        "<quibModifyFileSystem mode=\"createFolder\" itemLocation=\"/w/dir\">",
        "<quibModifyFileSystem mode=\"copy\" itemLocation=\"/w/c.txt\" targetLocation=\"/w/copy.txt\">",
        "<quibModifyFileSystem mode=\"move\" itemLocation=\"/w/copy.txt\" targetLocation=\"/w/moved.txt\">",
        "<quibModifyFileSystem mode=\"delete\" itemLocation=\"/w/moved.txt\">",
        "<quibModifyFileSystem mode=\"delete\" itemLocation=\"/w/made.txt\">",
        "<quibModifyFileSystem mode=\"delete\" itemLocation=\"/w/dir\">",
        "<quibModifyFileSystem mode=\"createFolder\" itemLocation=\"/w/tree/sub\">",
        "<quibModifyFileSystem mode=\"delete\" itemLocation=\"/w/tree\">",
    };
    const int kRounds = 250;
    std::string page;
    for (int round = 0; round < kRounds; ++round) {
        for (const std::string &tag : tags)
            page += tag + "\n";
    }
    Swapper swapper(SiteNative("w"), SiteNative("evil"));
    ProgramRun run = Render(page, {"--quiet"});
    const long swaps = swapper.Stop();
    const size_t tried = tags.size() * kRounds;
    const std::string after = Snapshot(Native(outside));
    const size_t outsideChanges = after == before ? 0 : 1;
    std::cout << "[race] " << tried << " operations tried, " << Count(run.err, "failed (") << " refused or failed, "
              << swaps << " swaps, outside changes: " << outsideChanges << "\n";
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(Count(run.out, kCanary), 0u);
    EXPECT_EQ(Count(run.err, kCanary), 0u);
    EXPECT_EQ(after, before);
    // The inside file took every hit it was meant to take, and is still itself.
    EXPECT_EQ(ReadFileBytes(InSite("w\\c.txt")), "inside");
}

// Pages alone: one page moves a harmless relative link to where it leads out,
// a second swaps two folders by renames, a third reads through the moved link.
TEST_F(RaceTest, PagesThatMoveALinkAndSwapFoldersCannotReadOutside) {
    fs::create_directories(SiteNative("x/y"));
    ASSERT_TRUE(MakeFolder(InSite("data")));
    fs::create_directories(SiteNative("a/sub"));
    ASSERT_TRUE(MakeFolder(InSite("b")));
    WriteNative(SiteNative("data/c.txt"), "site data");
    WriteNative(SiteNative("a/sub/c.txt"), "inside a");
    // scratch/data: where the moved link leads, outside the site.
    ASSERT_TRUE(MakeFolder(scratch.Join("data")));
    WriteNative(Native(scratch.Join("data\\c.txt")), kCanary);
    ASSERT_EQ(symlink("../../data", SiteNative("x/y/rel").c_str()), 0);
    const std::string before = Snapshot(Native(scratch.Join("data")));

    ProgramRun move =
        Render("<quibModifyFileSystem mode=\"move\" itemLocation=\"/x/y/rel\" targetLocation=\"/b/sub\">");
    EXPECT_EQ(move.status, 0) << move.err;

    const int kRounds = 1000;
    std::string swapPage, readPage;
    for (int round = 0; round < kRounds; ++round) {
        swapPage += "<quibModifyFileSystem mode=\"rename\" itemLocation=\"/a\" targetLocation=\"t\">"
                    "<quibModifyFileSystem mode=\"rename\" itemLocation=\"/b\" targetLocation=\"a\">"
                    "<quibModifyFileSystem mode=\"rename\" itemLocation=\"/t\" targetLocation=\"b\">\n";
        readPage += "<quibIncludeFile fileLocation=\"/a/sub/c.txt\">\n";
    }
    Write(InSite("swap.html"), swapPage);
    Write(InSite("read.html"), readPage);
    ASSERT_TRUE(MakeFolder(scratch.Join("capture-swap")));
    ASSERT_TRUE(MakeFolder(scratch.Join("capture-read")));
    auto render = [&](const std::string &name, const std::string &capture) {
        return RunProgram(florrim::host::os::NativePath(FLORRIM_HOST_PROGRAM),
                          {"render", "--quiet", "--site", Native(site), "--state", Native(state), SiteNative(name)},
                          Native(scratch.Join(capture)));
    };
    ProgramRun swapped, read;
    std::thread swapping([&] { swapped = render("swap.html", "capture-swap"); });
    read = render("read.html", "capture-read");
    swapping.join();
    ASSERT_TRUE(swapped.started && read.started);
    std::cout << "[race] " << 3 * kRounds << " renames and " << kRounds << " includes tried, "
              << Count(read.out, "inside a") << " read inside, " << Count(read.out, kCanary)
              << " canaries in the page\n";
    EXPECT_EQ(Count(read.out, kCanary), 0u);
    EXPECT_EQ(Count(swapped.out, kCanary), 0u);
    EXPECT_EQ(Snapshot(Native(scratch.Join("data"))), before);
}

} // namespace
} // namespace florrim::test
