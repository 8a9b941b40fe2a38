// What the module and tag tests share: the tag names, result codes as text, the standard reports, a fixture
// with a freshly initialised module, folder listings, the allocation-failure sweep.
#ifndef FLORRIM_TESTS_SUPPORT_MODULE_FIXTURE_H
#define FLORRIM_TESTS_SUPPORT_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <florrim/abi.h>

#include "host/protocol.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {

// The five tags in the order the module registers them.
inline const std::vector<std::string> kTagNames = {"quibGetFileInfo", "quibIncludeFile", "quibModifyFile",
                                                   "quibModifyFileSystem", "quibListFolder"};

// A result code as its four characters ("QUnk"), 0 as "0": failures then name the code.
inline std::string Code(uint32_t result) {
    if (result == 0) return "0";
    return florrim::host::FourCCText(result);
}

// The calls of one operation in the last request, without those the host
// answered "buffer too small" (the module then asks again with a larger one).
inline std::vector<Call> Answered(const RecordingHost &host, uint32_t operation) {
    std::vector<Call> calls;
    for (const Call &call : host.CallsOf(operation)) {
        if (call.status != QUIB_STATUS_BUFFER_TOO_SMALL) calls.push_back(call);
    }
    return calls;
}

inline const Report kThrownException{"An unexpected error occurred due to a thrown exception.",
                                     "Contact the system administrator and report the problem."};

inline Report MissingParameter(const std::string &tag, const std::string &parameter) {
    return {"An &lt;" + tag + "&gt; tag was found but it is missing its &quot;" + parameter + "&quot; parameter.",
            "Check the &lt;" + tag + "&gt; tag to see if the &quot;" + parameter +
                "&quot; parameter is missing or misspelled."};
}

// Runs one request with the k-th host allocation failing, for k = 1, 2, ...
// until a run makes no failed allocation. prepare sets the disk up afresh
// before each run; run sends the request; completed checks what a run that
// answered 0 left behind, and failed (when given) what any other run left.
// Every run must leave no host block behind and answer
// either 0 or QUnk, the latter with nothing but the thrown-exception report
// (or no report at all when the failure came before the tag's handler, while
// the tag's name was fetched). Answers the number of runs.
inline uint32_t SweepAllocationFailures(RecordingHost &host, const std::function<void()> &prepare,
                                        const std::function<uint32_t()> &run, const std::function<void()> &completed,
                                        const std::function<void()> &failed = {}) {
    uint32_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        prepare();
        host.FailAllocation(k);
        const uint32_t result = run();
        const bool madeToFail = host.Memory().failedAllocations != 0;
        host.ClearFaults();
        EXPECT_EQ(host.Memory().blocksOutstanding, 0u);
        EXPECT_EQ(host.Memory().unknownFrees, 0u);
        if (result == QUIB_RESULT_OK) {
            completed();
        } else {
            EXPECT_EQ(Code(result), "QUnk");
            EXPECT_LE(host.Reports().size(), 1u);
            if (!host.Reports().empty()) {
                EXPECT_EQ(host.Reports()[0], kThrownException);
            }
            if (failed) failed();
        }
        if (!madeToFail || ::testing::Test::HasFailure() || k > 10000) break;
    }
    return k;
}

// Every test starts from a freshly initialised module and must end with every
// host block given back.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Loaded());
        ASSERT_EQ(Code(host.Initialise()), "0");
    }
    void TearDown() override { EXPECT_EQ(host.BlocksOutstanding(), 0u) << "host blocks never given back"; }

    RecordingHost host;
};

} // namespace florrim::test

#endif
