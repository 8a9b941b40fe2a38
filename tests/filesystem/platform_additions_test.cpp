// The platform calls that all-or-nothing appends, bounded waits and writes through links rest on: SetEndOfFile,
// GetFinalPathNameByHandleA, GetSystemTimeAsFileTime; and the open's wait for a held file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "filesystem/open_file.h"
#include "filesystem/sharing_wait.h"
#include "platform/win32api.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/scratch.h"

using florrim::filesystem::kSharingWaitMilliseconds;
using florrim::filesystem::OpenFile;
using florrim::filesystem::OpenMode;
using florrim::filesystem::SharingWaitOverride;

namespace florrim::test {
namespace {

class PlatformAdditionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        file = scratch.Join("file.txt");
        ASSERT_TRUE(WriteFileBytes(file, "0123456789"));
    }

    HANDLE Open(DWORD access) {
        return CreateFileA(file.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    ScratchFolder scratch;
    std::string file;
};

TEST_F(PlatformAdditionsTest, SetEndOfFileCutsOrExtendsAtThePosition) {
    HANDLE handle = Open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(handle, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_TRUE(SetEndOfFile(handle));
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(handle, &high), 4u);
    ASSERT_EQ(SetFilePointer(handle, 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_TRUE(SetEndOfFile(handle));
    CloseHandle(handle);
    EXPECT_EQ(ReadFileBytes(file), std::string("0123\0\0", 6));

    // Only a handle that may write changes the file's end.
    handle = Open(GENERIC_READ);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // (Windows says access denied; Wine says invalid parameter, so the code is not compared.)
    EXPECT_FALSE(SetEndOfFile(handle));
    CloseHandle(handle);
    EXPECT_EQ(ReadFileBytes(file), std::string("0123\0\0", 6));
}

TEST_F(PlatformAdditionsTest, TheFinalPathNamesTheOpenFile) {
    HANDLE handle = Open(GENERIC_READ);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    char tiny[4];
    const DWORD needed = GetFinalPathNameByHandleA(handle, tiny, sizeof tiny, VOLUME_NAME_DOS);
    std::string path(MAX_PATH + 8, '\0');
    const DWORD length = GetFinalPathNameByHandleA(handle, &path[0], MAX_PATH + 8, VOLUME_NAME_DOS);
    CloseHandle(handle);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH + 8));
    // Too small a buffer answers the size it needs: with the NUL on Windows
    // and here, without it under Wine.
    EXPECT_GE(needed, length);
    EXPECT_LE(needed, length + 1);
    path.resize(length);
    ASSERT_EQ(path.compare(0, 4, "\\\\?\\"), 0) << path;
    const std::string plain = path.substr(4);
    EXPECT_EQ(plain.substr(plain.size() - 9), "\\file.txt");
    EXPECT_EQ(ReadFileBytes(plain), "0123456789") << plain;
}

TEST_F(PlatformAdditionsTest, TheSystemTimeIsTheTimeFilesAreWrittenAt) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(file.c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    const auto ticks = [](const FILETIME &time) {
        return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    const int64_t apart = ticks(now) - ticks(entry.ftLastWriteTime);
    EXPECT_LT(apart < 0 ? -apart : apart, 600LL * 10000000LL) << "the file was written moments ago";
}

// Appends and writes of other pages hold a file for a moment: an open waits for it.
TEST_F(PlatformAdditionsTest, AnOpenWaitsForAFileReleasedSoon) {
    auto held = OpenFile(FileAt(file), OpenMode::WriteExclusive);
    ASSERT_NE(held, nullptr);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.reset();
    });
    auto waited = OpenFile(FileAt(file), OpenMode::WriteExclusive);
    release.join();
    EXPECT_NE(waited, nullptr);
}

// The production wait, in full (label slow): a file held throughout is refused
// only once the whole wait has gone by, and a test's shorter wait lasts only
// as long as its override.
TEST_F(PlatformAdditionsTest, AnOpenOfAFileHeldThroughoutGivesUpAfterTheWholeWait) {
    auto held = OpenFile(FileAt(file), OpenMode::WriteExclusive);
    ASSERT_NE(held, nullptr);
    { SharingWaitOverride noWait(0); }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenFile(FileAt(file), OpenMode::WriteExclusive), nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kSharingWaitMilliseconds));
}

} // namespace
} // namespace florrim::test
