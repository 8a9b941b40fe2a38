// quibModifyFile on a full disk, through links, killed mid-write, and beside temporaries that dead writers left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/posix/posix_helpers.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using Names = std::vector<std::string>;

const char kCheckLocation[] = "Make sure the location is correct and try again.";
const Report kNotCreated{"The file could not be created due to an unknown error.", kCheckLocation};
const Report kNotOpened{"The file could not be opened due to an unknown error.", kCheckLocation};
const Report kNotWritten{"The file could not be written due to an unknown error.", kCheckLocation};

// A write's temporary: ".~" and 16 hexadecimal digits.

class DataSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
    }

    uint32_t Modify(const std::string &mode, const std::string &location, const std::string &body) {
        host.SetParameters({{"mode", mode}, {"fileLocation", location}, {"appendCRLF", "no"}});
        host.SetBody(body);
        return host.RunTag("quibModifyFile");
    }

    RecordingHost host;
    ScratchFolder scratch;
};

// A small file system mounted over a scratch folder for the test's lifetime.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string &folder, const char *size) : native_(NativeFromWindowsForm(folder)) {
        const std::string options = std::string("size=") + size;
        if (mount("florrim-test", native_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = std::string("cannot mount a small file system here (needs root): ") + strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(native_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool Mounted() const { return mounted_; }
    const std::string &WhyNot() const { return why_; }

private:
    std::string native_;
    std::string why_;
    bool mounted_ = false;
};

// Fills the file system of path's folder with a file of zeros until it is
// full, then gives back `room` bytes: an append larger than that runs out of
// space partway.
bool FillLeaving(const std::string &filler, off_t room) {
    const int fd = open(NativeFromWindowsForm(filler).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, '\0');
    off_t size = 0;
    for (;;) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0) break;
        size += n;
    }
    const bool ok = size > room && ftruncate(fd, size - room) == 0;
    close(fd);
    return ok;
}

TEST_F(DataSafetyTest, AnAppendOnAFullDiskLeavesTheFileAsItWas) {
    const std::string folder = scratch.Join("small");
    ASSERT_TRUE(MakeFolder(folder));
    SmallFileSystem small(folder, "512k");
    if (!small.Mounted()) GTEST_SKIP() << small.WhyNot();

    const std::string file = JoinPath(folder, "log.txt");
    std::string before;
    for (int i = 0; i < 1000; ++i)
        before += "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(WriteFileBytes(file, before));
    ASSERT_TRUE(FillLeaving(JoinPath(folder, "filler"), 8192));

    const std::string body(256 * 1024, 'n');
    EXPECT_EQ(Code(Modify("append", file, body)), "QUnk");
    EXPECT_EQ(host.Reports(), std::vector<Report>{kNotWritten});
    EXPECT_EQ(ReadFileBytes(file), before) << "a failed append is cut off again";

    // Write mode on the same full disk keeps the old file and leaves no temporary.
    EXPECT_EQ(Code(Modify("write", file, body)), "QUnk");
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(NamesIn(folder), (Names{"filler", "log.txt"}));

    // An append that fits still goes through.
    EXPECT_EQ(Code(Modify("append", file, "tail")), "0");
    EXPECT_EQ(ReadFileBytes(file), before + "tail");
}

TEST_F(DataSafetyTest, WriteAndAppendThroughALinkChangeTheFileItLeadsTo) {
    const std::string real = scratch.Join("data\\real.txt");
    ASSERT_TRUE(MakeFolder(scratch.Join("data")));
    ASSERT_TRUE(WriteFileBytes(real, "old"));
    const std::string alias = scratch.Join("alias.txt");
    ASSERT_TRUE(MakeSymbolicLink(alias, "data/real.txt", false)) << LastHelperError();

    EXPECT_EQ(Code(Modify("append", alias, "+appended")), "0");
    EXPECT_EQ(ReadFileBytes(real), "old+appended");
    EXPECT_EQ(Code(Modify("write", alias, "written")), "0");
    EXPECT_TRUE(host.Reports().empty());
    EXPECT_EQ(ReadFileBytes(real), "written");
    EXPECT_EQ(Code(Modify("append", alias, "+again")), "0");
    EXPECT_EQ(ReadFileBytes(real), "written+again");

    // The link is still a link to the same file, and nothing else appeared.
    struct stat status;
    ASSERT_EQ(lstat(NativeFromWindowsForm(alias).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(NamesIn(scratch.Path()), (Names{"alias.txt", "data"}));
    EXPECT_EQ(NamesIn(scratch.Join("data")), Names{"real.txt"});
}

// Neither mode makes the missing file behind a link: each refuses in its own
// words (the link names a file that exists as a link, so an append cannot
// open it; write mode cannot make what it would replace).
TEST_F(DataSafetyTest, WriteThroughALinkThatLeadsNowhereIsRefusedAndKeepsTheLink) {
    const std::string alias = scratch.Join("alias.txt");
    ASSERT_TRUE(MakeSymbolicLink(alias, "missing/real.txt", false)) << LastHelperError();
    for (const auto &[mode, report] : {std::pair<std::string, Report>{"write", kNotCreated}, {"append", kNotOpened}}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Code(Modify(mode, alias, "new")), "QUnk");
        EXPECT_EQ(host.Reports(), std::vector<Report>{report});
        char target[64] = {};
        ASSERT_GT(readlink(NativeFromWindowsForm(alias).c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "missing/real.txt");
        EXPECT_EQ(NamesIn(scratch.Path()), Names{"alias.txt"});
    }
}

// Whether the file system under `folder` makes files without a name (O_TMPFILE); FUSE file systems do not.
bool MakesUnnamedFiles(const std::string &folder) {
    const int fd = open(NativeFromWindowsForm(folder).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A child writes a large body in write mode and is killed at a random moment:
// the file is the old one or the new one. The temporary has no name while it
// is written, so the child leaves nothing behind, unless it was killed in the
// moment between naming its whole temporary and putting it in place; the next
// write into that folder removes such a one once it has lain there a while.
// Where the file system makes no unnamed files the temporary is named from the
// start, so a killed write may leave a part of it, removed the same way.
TEST_F(DataSafetyTest, AWriteKilledAnywhereLeavesOldOrNewAndNoTemporary) {
    const std::string oldContents = "old contents\r\n";
    const std::string newContents(48 * 1024 * 1024, 'n');
    host.SetBody(newContents);

    // One child that is not killed says how long the window is.
    const std::string timed = scratch.Join("timed.txt");
    host.SetParameters({{"mode", "write"}, {"fileLocation", timed}, {"appendCRLF", "no"}});
    const auto start = std::chrono::steady_clock::now();
    const pid_t timedChild = fork();
    ASSERT_GE(timedChild, 0);
    if (timedChild == 0) _exit(host.RunTag("quibModifyFile") == 0 ? 0 : 1);
    int timedStatus = 0;
    waitpid(timedChild, &timedStatus, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(timedStatus) && WEXITSTATUS(timedStatus) == 0);
    ASSERT_EQ(ReadFileBytes(timed), newContents);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> delay(0, took.count() * 5 / 4 + 1000);
    const bool unnamed = MakesUnnamedFiles(scratch.Path());
    int sawOld = 0, sawNew = 0, sawTemporary = 0;
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        ScratchFolder folder;
        const std::string file = folder.Join("page.txt");
        ASSERT_TRUE(WriteFileBytes(file, oldContents));
        host.SetParameters({{"mode", "write"}, {"fileLocation", file}, {"appendCRLF", "no"}});
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            host.RunTag("quibModifyFile");
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        const std::optional<std::string> after = ReadFileBytes(file);
        ASSERT_TRUE(after.has_value());
        ASSERT_TRUE(*after == oldContents || *after == newContents) << "the file holds " << after->size() << " bytes";
        ++(*after == oldContents ? sawOld : sawNew);
        for (const std::string &name : NamesIn(folder.Path())) {
            if (name == "page.txt") continue;
            ASSERT_TRUE(IsTemporaryName(name)) << name;
            const std::optional<std::string> left = ReadFileBytes(folder.Join(name));
            ASSERT_TRUE(left.has_value());
            if (unnamed) {
                EXPECT_EQ(*left, newContents) << "a temporary is named only once it is whole";
            } else {
                EXPECT_EQ(newContents.compare(0, left->size(), *left), 0) << "a temporary holds the start of the body";
            }
            ++sawTemporary;
            ASSERT_TRUE(Age(folder.Join(name)));
        }

        host.SetParameters({{"mode", "write"}, {"fileLocation", file}, {"appendCRLF", "no"}});
        host.SetBody("next");
        ASSERT_EQ(host.RunTag("quibModifyFile"), 0u);
        EXPECT_EQ(ReadFileBytes(file), "next");
        EXPECT_EQ(NamesIn(folder.Path()), Names{"page.txt"});
        host.SetBody(newContents);
    }
    std::printf("killed writes: %d left the old file, %d the new, %d a whole temporary (removed by the next write)\n",
                sawOld, sawNew, sawTemporary);
}

} // namespace
} // namespace florrim::test
