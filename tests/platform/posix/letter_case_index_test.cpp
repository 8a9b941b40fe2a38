// The names a thread keeps of the folders it read for a name in other letter case: kept current by the
// layer's own changes, and never taken for the folder after a change from outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/beneath.h"
#include "platform/win32api.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

namespace fs = std::filesystem;

class KeptNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        root = NativeFromWindowsForm(scratch.Path());
        fs::create_directories(root + "/site");
        ASSERT_TRUE(florrim::posix::SetConfinementRoot((root + "/site").c_str()));
    }
    void TearDown() override { florrim::posix::SetConfinementRoot(nullptr); }

    std::string In(const std::string &relative) const { return "C:" + root + "/site/" + relative; }
    bool Exists(const std::string &relative) const {
        return GetFileAttributesA(In(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool Make(const std::string &relative) const {
        HANDLE file = CreateFileA(In(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    }
    // The folder's modification time set as a change long ago (or `secondsAgo` ago) would have left it.
    void SetFolderTime(const std::string &relative, time_t secondsAgo) const {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time(nullptr) - secondsAgo;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(utimensat(AT_FDCWD, (root + "/site/" + relative).c_str(), times, 0), 0);
    }
    void MakeOutside(const std::string &relative) const { std::ofstream(root + "/site/" + relative) << "x"; }

    ScratchFolder scratch;
    std::string root;
};

TEST_F(KeptNames, FollowTheLayersOwnChanges) {
    ASSERT_TRUE(CreateDirectoryA(In("many").c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryA(In("other").c_str(), nullptr)) << GetLastError();
    char name[64];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(name, sizeof name, "many/File-%04d.txt", i);
        ASSERT_TRUE(Make(name)) << name << " " << GetLastError();
    }
    for (int i = 0; i < 3000; i += 7) {
        std::snprintf(name, sizeof name, "MANY/file-%04d.TXT", i);
        EXPECT_TRUE(Exists(name)) << name;
    }
    EXPECT_FALSE(Make("many/FILE-0001.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    EXPECT_TRUE(DeleteFileA(In("many/FILE-0002.txt").c_str())) << GetLastError();
    EXPECT_FALSE(Exists("many/file-0002.TXT"));
    EXPECT_TRUE(Make("many/FILE-0002.TXT")) << GetLastError();
    EXPECT_TRUE(fs::exists(root + "/site/many/FILE-0002.TXT"));

    EXPECT_TRUE(MoveFileA(In("many/file-0003.txt").c_str(), In("many/Moved.TXT").c_str())) << GetLastError();
    EXPECT_TRUE(Exists("many/moved.txt"));
    EXPECT_FALSE(Exists("many/FILE-0003.TXT"));
    EXPECT_TRUE(MoveFileA(In("many/file-0004.txt").c_str(), In("OTHER/Away.txt").c_str())) << GetLastError();
    EXPECT_TRUE(Exists("other/AWAY.TXT"));
    EXPECT_FALSE(Exists("many/FILE-0004.TXT"));
    EXPECT_TRUE(RemoveDirectoryA(In("OTHER").c_str()) == FALSE);
    EXPECT_TRUE(DeleteFileA(In("Other/away.txt").c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryA(In("OTHER").c_str())) << GetLastError();
    EXPECT_FALSE(Exists("other"));
    EXPECT_TRUE(CreateDirectoryA(In("Other").c_str(), nullptr)) << GetLastError();
    EXPECT_TRUE(fs::is_directory(root + "/site/Other"));
}

TEST_F(KeptNames, AChangeFromOutsideIsSeen) {
    fs::create_directories(root + "/site/d");
    for (const char *name : {"alpha.txt", "beta.txt", "gamma.txt"})
        MakeOutside(std::string("d/") + name);

    // Read long after its last change: a name missing from what was read is missing.
    SetFolderTime("d", 3600);
    EXPECT_FALSE(Exists("d/ZETA.TXT"));
    // A later change leaves a later time.
    MakeOutside("d/zeta.txt");
    SetFolderTime("d", 1800);
    EXPECT_TRUE(Exists("d/ZETA.TXT"));
    // A name removed without a trace in the folder's time is not found from memory.
    EXPECT_TRUE(Exists("d/ALPHA.TXT"));
    ASSERT_EQ(unlink((root + "/site/d/alpha.txt").c_str()), 0);
    SetFolderTime("d", 1800);
    EXPECT_FALSE(Exists("d/ALPHA.TXT"));

    // Read just after a change, what was read cannot say a name is missing:
    // one made in the same instant is found.
    SetFolderTime("d", 0);
    EXPECT_FALSE(Exists("d/NEW.TXT"));
    MakeOutside("d/new.txt");
    SetFolderTime("d", 0);
    EXPECT_TRUE(Exists("d/NEW.TXT"));
}

} // namespace
} // namespace florrim::test
