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

// Opens and closes the file as a writer sharing nothing, over and over, counting who holds it meanwhile.
void Contend(const std::string &file, Shared *shared, int side) {
    for (int i = 0; i < 2000; ++i) {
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
    EXPECT_GT(shared->opens[0].load(), 0);
    EXPECT_GT(shared->opens[1].load(), 0);
    EXPECT_EQ(shared->unexpectedErrors.load(), 0);
    munmap(memory, sizeof(Shared));
}

} // namespace
} // namespace florrim::test
