// Two processes racing for one file: the claims carried between them never let both hold it against its sharing.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Counters both processes see.
struct Shared {
    std::atomic<int> holders;
    std::atomic<int> mostHolders;
    std::atomic<int> opens[2];
    std::atomic<int> unexpectedErrors;
};

// Opens each side must make before both stop. Each keeps contending until
// both have them, so that a side the scheduler starves for a while (two busy
// cores, a loaded machine) still gets its turns; the deadline only ends a run
// whose claims are never let go.
constexpr int kOpensEach = 200;
constexpr auto kDeadline = std::chrono::minutes(2);

// Opens and closes the file as a writer sharing nothing, over and over, counting who holds it meanwhile.
void Contend(const std::string &file, Shared *shared, int side) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while ((shared->opens[0].load() < kOpensEach || shared->opens[1].load() < kOpensEach) &&
           std::chrono::steady_clock::now() < deadline) {
        HANDLE handle =
            CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_SHARING_VIOLATION) ++shared->unexpectedErrors;
            continue;
        }
        int now = ++shared->holders;
        int most = shared->mostHolders.load();
        while (now > most && !shared->mostHolders.compare_exchange_weak(most, now)) {
        }
        ++shared->opens[side];
        // Held a moment, so that the other side tries while this one holds it.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        --shared->holders;
        CloseHandle(handle);
        // And let go a moment, so that on one free core the other side can
        // find it free rather than only ever held.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

TEST(RacingClaims, WritersInTwoProcessesExcludeEachOther) {
    ScratchFolder scratch;
    std::string file = scratch.Join("raced.txt");
    ASSERT_TRUE(WriteFileBytes(file, "")) << LastHelperError();
    void *memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *shared = new (memory) Shared{};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Contend(file, shared, 1);
        _exit(0);
    }
    Contend(file, shared, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(shared->mostHolders.load(), 1);
    EXPECT_GE(shared->opens[0].load(), kOpensEach);
    EXPECT_GE(shared->opens[1].load(), kOpensEach);
    EXPECT_EQ(shared->unexpectedErrors.load(), 0);
    munmap(memory, sizeof(Shared));
}

} // namespace
} // namespace florrim::test
