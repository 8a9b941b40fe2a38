// Sharing between handles: in one process, between threads, and between two processes.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

struct Mode {
    const char *name;
    DWORD access;
    DWORD share;
};

// The module's two modes and the ones next to them.
constexpr Mode kReader{"reader", GENERIC_READ, FILE_SHARE_READ};
constexpr Mode kWriter{"writer", GENERIC_WRITE, 0};
constexpr Mode kLoneReader{"reader sharing nothing", GENERIC_READ, 0};
constexpr Mode kReadWriter{"reader-writer", GENERIC_READ | GENERIC_WRITE, 0};

TEST(Sharing, SecondOpenFollowsTheFirstOnesSharing) {
    ScratchFolder scratch;
    std::string file = scratch.Join("shared.txt");
    ASSERT_TRUE(WriteFileBytes(file, "contents")) << LastHelperError();
    struct {
        Mode first;
        Mode second;
        bool secondOpens;
    } cases[] = {
        {kReader, kReader, true},      {kReader, kWriter, false},     {kWriter, kReader, false},
        {kWriter, kWriter, false},     {kLoneReader, kReader, false}, {kReader, kLoneReader, false},
        {kReadWriter, kReader, false}, {kReader, kReadWriter, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.first.name) + " then " + each.second.name);
        Handle first = OpenHandle(file, each.first.access, each.first.share);
        ASSERT_TRUE(first.valid()) << LastError();
        Handle second = OpenHandle(file, each.second.access, each.second.share);
        EXPECT_EQ(second.valid(), each.secondOpens);
        if (!each.secondOpens) {
            EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        }
        first.Close();
        if (!second.valid()) {
            Handle again = OpenHandle(file, each.second.access, each.second.share);
            EXPECT_TRUE(again.valid()) << "refused after the first handle was closed: " << LastError();
        }
    }
}

TEST(Sharing, OpenFileCannotBeDeletedOrMovedUntilClosed) {
    ScratchFolder scratch;
    std::string file = scratch.Join("open.txt");
    std::string moved = scratch.Join("moved.txt");
    ASSERT_TRUE(WriteFileBytes(file, "contents")) << LastHelperError();
    for (Mode mode : {kReader, kWriter}) {
        SCOPED_TRACE(mode.name);
        Handle open = OpenHandle(file, mode.access, mode.share);
        ASSERT_TRUE(open.valid()) << LastError();
        EXPECT_FALSE(DeleteFileA(file.c_str()));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(MoveFileA(file.c_str(), moved.c_str()));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        std::string other = scratch.Join("other.txt");
        ASSERT_TRUE(WriteFileBytes(other, "other")) << LastHelperError();
        EXPECT_FALSE(MoveFileExA(file.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(ReadFileBytes(other), "other");
        open.Close();
        EXPECT_EQ(ReadFileBytes(file), "contents");
    }
    EXPECT_TRUE(MoveFileA(file.c_str(), moved.c_str())) << LastError();
    EXPECT_TRUE(DeleteFileA(moved.c_str())) << LastError();
    EXPECT_FALSE(PathExists(moved));
}

TEST(Sharing, FileOpenForWritingCannotBeCopied) {
    ScratchFolder scratch;
    std::string file = scratch.Join("source.txt");
    ASSERT_TRUE(WriteFileBytes(file, "contents")) << LastHelperError();
    {
        Handle writer = OpenHandle(file, kWriter.access, kWriter.share);
        ASSERT_TRUE(writer.valid()) << LastError();
        EXPECT_FALSE(CopyFileA(file.c_str(), scratch.Join("copy1.txt").c_str(), TRUE));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(PathExists(scratch.Join("copy1.txt")));
    }
    Handle reader = OpenHandle(file, kReader.access, kReader.share);
    ASSERT_TRUE(reader.valid()) << LastError();
    EXPECT_TRUE(CopyFileA(file.c_str(), scratch.Join("copy2.txt").c_str(), TRUE)) << LastError();
    EXPECT_EQ(ReadFileBytes(scratch.Join("copy2.txt")), "contents");
}

// Many threads open one file for writing at once; at no moment do two hold it.
TEST(Sharing, WritersOnManyThreadsExcludeEachOther) {
    ScratchFolder scratch;
    std::string file = scratch.Join("contended.txt");
    ASSERT_TRUE(WriteFileBytes(file, "")) << LastHelperError();
    std::atomic<int> holders{0};
    std::atomic<int> mostHolders{0};
    std::atomic<int> opens{0};
    std::atomic<int> unexpectedErrors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                HANDLE handle =
                    CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (handle == INVALID_HANDLE_VALUE) {
                    if (GetLastError() != ERROR_SHARING_VIOLATION) ++unexpectedErrors;
                    continue;
                }
                int now = ++holders;
                int most = mostHolders.load();
                while (now > most && !mostHolders.compare_exchange_weak(most, now)) {
                }
                ++opens;
                --holders;
                CloseHandle(handle);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mostHolders.load(), 1);
    EXPECT_GT(opens.load(), 0);
    EXPECT_EQ(unexpectedErrors.load(), 0);
}

// A second process that holds a file open with florrim_platform_holder.
class OtherProcess {
public:
    OtherProcess(const ScratchFolder &scratch, const std::string &file, const char *access, const char *share)
        : report_(scratch.Join("holder-report-" + std::to_string(++count_) + ".txt")),
          release_(scratch.Join("holder-release-" + std::to_string(count_) + ".txt")) {
        std::string program = ProgramFolder() + "florrim_platform_holder" + kExecutableSuffix;
        started_ = child_.Start(program, {file, access, share, report_, release_});
    }
    ~OtherProcess() { Release(); }

    // "ok", or "error N" with the code its open failed with.
    std::string Answer() {
        if (!started_) return "not started: " + child_.Error();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<std::string> answer = ReadFileBytes(report_);
            if (answer && !answer->empty() && answer->back() == '\n') {
                return answer->substr(0, answer->size() - 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "no answer";
    }

    // Lets the file go and waits for the process to end; its exit status.
    int Release() {
        if (!started_ || released_) return -1;
        released_ = true;
        WriteFileBytes(release_, "");
        return child_.Wait();
    }

private:
    static inline int count_ = 0;
    std::string report_;
    std::string release_;
    ChildProcess child_;
    bool started_ = false;
    bool released_ = false;
};

TEST(Sharing, HoldsBetweenProcesses) {
    ScratchFolder scratch;
    std::string file = scratch.Join("between.txt");
    ASSERT_TRUE(WriteFileBytes(file, "contents")) << LastHelperError();
    const std::string violation = "error " + std::to_string(ERROR_SHARING_VIOLATION);
    {
        SCOPED_TRACE("the other process writes; this one reads");
        OtherProcess other(scratch, file, "w", "none");
        ASSERT_EQ(other.Answer(), "ok");
        Handle reader = OpenHandle(file, kReader.access, kReader.share);
        EXPECT_FALSE(reader.valid());
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(DeleteFileA(file.c_str()));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(other.Release(), 0);
        Handle afterwards = OpenHandle(file, kReader.access, kReader.share);
        EXPECT_TRUE(afterwards.valid()) << LastError();
    }
    {
        SCOPED_TRACE("the other process reads; this one reads, then writes");
        OtherProcess other(scratch, file, "r", "r");
        ASSERT_EQ(other.Answer(), "ok");
        Handle reader = OpenHandle(file, kReader.access, kReader.share);
        EXPECT_TRUE(reader.valid()) << LastError();
        Handle writer = OpenHandle(file, kWriter.access, kWriter.share);
        EXPECT_FALSE(writer.valid());
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(MoveFileA(file.c_str(), scratch.Join("moved.txt").c_str()));
        EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(other.Release(), 0);
    }
    {
        SCOPED_TRACE("this process writes; the other one reads");
        Handle writer = OpenHandle(file, kWriter.access, kWriter.share);
        ASSERT_TRUE(writer.valid()) << LastError();
        OtherProcess other(scratch, file, "r", "r");
        EXPECT_EQ(other.Answer(), violation);
        EXPECT_EQ(other.Release(), 0);
    }
    EXPECT_EQ(ReadFileBytes(file), "contents");
}

// The full rule holds between processes too: one side holds the file, the
// other opens, deletes, moves or copies it.
TEST(Sharing, WriteAndDeleteSharingHoldBetweenProcesses) {
    ScratchFolder scratch;
    const std::string file = scratch.Join("both.txt");
    const std::string moved = scratch.Join("moved.txt");
    const std::string copy = scratch.Join("copy.txt");
    enum class Act { kOpen, kDelete, kMove, kCopy };
    struct {
        const char *otherAccess, *otherShare; // how the other process holds the file
        Act act;
        DWORD access, share; // for kOpen
        bool succeeds;
    } thisActs[] = {
        {"w", "rw", Act::kOpen, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"w", "rw", Act::kOpen, GENERIC_READ, FILE_SHARE_READ, false},
        {"w", "r", Act::kOpen, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"r", "r", Act::kOpen, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"d", "rw", Act::kOpen, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"d", "rw", Act::kOpen, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {"r", "rwd", Act::kDelete, 0, 0, true},
        {"r", "rw", Act::kDelete, 0, 0, false},
        {"w", "rwd", Act::kMove, 0, 0, true},
        {"r", "rw", Act::kMove, 0, 0, false},
        {"r", "r", Act::kCopy, 0, 0, true},
        {"w", "none", Act::kCopy, 0, 0, false},
    };
    for (const auto &each : thisActs) {
        SCOPED_TRACE(std::string("the other process holds ") + each.otherAccess + " sharing " + each.otherShare +
                     "; this one acts (" + std::to_string(static_cast<int>(each.act)) + ")");
        ASSERT_TRUE(WriteFileBytes(file, "contents")) << LastHelperError();
        OtherProcess other(scratch, file, each.otherAccess, each.otherShare);
        ASSERT_EQ(other.Answer(), "ok");
        bool succeeded = false;
        switch (each.act) {
        case Act::kOpen: succeeded = OpenHandle(file, each.access, each.share).valid(); break;
        case Act::kDelete: succeeded = DeleteFileA(file.c_str()); break;
        case Act::kMove: succeeded = MoveFileA(file.c_str(), moved.c_str()); break;
        case Act::kCopy: succeeded = CopyFileA(file.c_str(), copy.c_str(), TRUE); break;
        }
        EXPECT_EQ(succeeded, each.succeeds);
        if (!each.succeeds) {
            EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
        }
        EXPECT_EQ(other.Release(), 0);
        EXPECT_EQ(PathExists(file), !(each.succeeds && (each.act == Act::kDelete || each.act == Act::kMove)));
        DeleteFileA(moved.c_str());
        DeleteFileA(copy.c_str());
    }
    struct {
        DWORD access, share; // how this process holds the file
        const char *otherAccess, *otherShare;
        bool othersOpenSucceeds;
    } otherOpens[] = {
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, "w", "rw", true},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, "r", "r", false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, "d", "rw", true},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, "d", "rwd", false},
    };
    const std::string violation = "error " + std::to_string(ERROR_SHARING_VIOLATION);
    for (const auto &each : otherOpens) {
        SCOPED_TRACE(std::string("this process holds the file; the other opens ") + each.otherAccess + " sharing " +
                     each.otherShare);
        ASSERT_TRUE(WriteFileBytes(file, "contents")) << LastHelperError();
        Handle held = OpenHandle(file, each.access, each.share);
        ASSERT_TRUE(held.valid()) << LastError();
        OtherProcess other(scratch, file, each.otherAccess, each.otherShare);
        EXPECT_EQ(other.Answer(), each.othersOpenSucceeds ? "ok" : violation);
        EXPECT_EQ(other.Release(), 0);
    }
}

} // namespace
} // namespace florrim::test
