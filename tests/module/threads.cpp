// Requests running at the same time on several threads share the module's constants safely.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Eight threads send requests to one module at once, each through its own RecordingHost, so the
// module is all that the hosts share. The form is first fetched on a single thread as the
// reference. Every round then compares a form, an included file and a missing-parameter report
// with the expected answers. Mismatches go into one atomic counter, which is checked after all
// threads are joined.
TEST(ModuleThreads, ConcurrentRequestsGetTheSameAnswersAsOneAtATime) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    ScratchFolder scratch;
    const std::string file = scratch.Join("shared.txt");
    ASSERT_TRUE(WriteFileBytes(file, "shared bytes"));

    // Hosts are made (and the module loaded and initialised) before any thread starts.
    std::vector<std::unique_ptr<RecordingHost>> hosts;
    for (int i = 0; i < kThreads; ++i)
        hosts.push_back(std::make_unique<RecordingHost>());
    ASSERT_TRUE(hosts[0]->Loaded());
    ASSERT_EQ(hosts[0]->Initialise(), 0u);
    ASSERT_EQ(hosts[0]->ShowPreferencesForm(), 0u);
    const std::string form = hosts[0]->Output();

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The host pointer is captured by value because the loop variable moves on. The captured
        // references stay valid, since the threads are joined before the locals go away.
        threads.emplace_back([&, host = hosts[i].get()] {
            for (int round = 0; round < kRounds; ++round) {
                if (host->ShowPreferencesForm() != 0 || host->Output() != form) ++wrong;
                host->ClearParameters();
                host->SetParameter("fileLocation", file);
                if (host->RunTag("QUIBINCLUDEFILE") != 0 || host->Output() != "shared bytes") ++wrong;
                // Parameters outlast a request, so fileLocation has to be cleared for the next one
                // to lack it.
                host->ClearParameters();
                if (host->RunTag("quibIncludeFile") != QUIB_RESULT_MISSING_PARAMETER || host->Reports().size() != 1 ||
                    !(host->Reports()[0] == MissingParameter("quibIncludeFile", "fileLocation")))
                    ++wrong;
                if (host->BlocksOutstanding() != 0) ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace florrim::test
