// Every request gives back every host block it took, also when a host allocation fails on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

class HostMemoryTest : public ModuleTest {
protected:
    // Sends the request with the k-th host allocation failing, for every k the
    // request reaches, then once more with nothing failing. Each failing run
    // must answer QUnk and leave no block behind; check looks at the rest.
    // Answers how many allocations the request made when nothing failed.
    uint32_t Sweep(const std::function<uint32_t()> &send, uint32_t normalResult,
                   const std::function<void(bool failed)> &check = {}) {
        for (uint32_t k = 1; k < 10000; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            host.FailAllocation(k);
            const uint32_t result = send();
            const bool failed = host.Memory().failedAllocations != 0;
            host.ClearFaults();
            EXPECT_EQ(host.Memory().blocksOutstanding, 0u);
            EXPECT_EQ(host.Memory().unknownFrees, 0u);
            if (check) check(failed);
            if (!failed) {
                EXPECT_EQ(Code(result), Code(normalResult));
                EXPECT_EQ(host.Memory().allocations, k - 1);
                return k - 1;
            }
            EXPECT_EQ(Code(result), "QUnk");
        }
        ADD_FAILURE() << "the request never stopped allocating";
        return 0;
    }
};

TEST_F(HostMemoryTest, Initialise) {
    const uint32_t allocations = Sweep([&] { return host.Initialise(); }, 0,
                                       [&](bool failed) {
                                           // Nine registrations; one whose copy could not be made is not sent, the
                                           // others all are.
                                           EXPECT_EQ(host.Calls().size(), failed ? 8u : 9u);
                                       });
    EXPECT_GE(allocations, 9u);
}

TEST_F(HostMemoryTest, PreferencesForm) {
    host.SetPreference("quibModifyFile", std::string(40, 'n'));
    Sweep([&] { return host.ShowPreferencesForm(); }, 0,
          [&](bool failed) {
              // Either the whole form or nothing at all.
              if (failed)
                  EXPECT_TRUE(host.Output().empty());
              else
                  EXPECT_FALSE(host.Output().empty());
          });
}

TEST_F(HostMemoryTest, SavePreferences) {
    host.SetFormArgument("quibIncludeFile", "yes");
    host.SetFormArgument("quibListFolder", std::string(40, 'y'));
    Sweep([&] { return host.SavePreferencesForm(); }, 0);
}

TEST_F(HostMemoryTest, TagsThatAreNotRunOrNotTheModules) {
    host.SetPreference("quibListFolder", "no");
    Sweep([&] { return host.RunTag("quibListFolder"); }, 0);
    Sweep([&] { return host.RunTag(std::string(40, 'x')); }, 0);
}

TEST_F(HostMemoryTest, ATagThatRunsAndOneThatReports) {
    ScratchFolder scratch;
    const std::string file = scratch.Join("part.txt");
    ASSERT_TRUE(WriteFileBytes(file, std::string(5000, 'i')));
    host.ClearParameters();
    host.SetParameter("fileLocation", file);
    Sweep([&] { return host.RunTag("quibIncludeFile"); }, 0);

    host.ClearParameters();
    Sweep([&] { return host.RunTag("quibIncludeFile"); }, QUIB_RESULT_MISSING_PARAMETER,
          [&](bool failed) {
              // One report at most, and a complete one.
              ASSERT_LE(host.Reports().size(), 1u);
              if (host.Reports().empty()) return;
              if (failed)
                  EXPECT_EQ(host.Reports()[0], kThrownException);
              else
                  EXPECT_EQ(host.Reports()[0], MissingParameter("quibIncludeFile", "fileLocation"));
          });
}

TEST_F(HostMemoryTest, SelectorsThatNeedNoMemory) {
    for (uint32_t selector : {QUIB_SELECTOR_TERMINATE, QUIB_SELECTOR_ACTIVATE, QUIB_FOURCC('Z', 'z', 'z', 'z')}) {
        SCOPED_TRACE(florrim::host::FourCCText(selector));
        host.FailAllocationsFrom(1);
        host.Send(selector);
        EXPECT_EQ(host.Memory().failedAllocations, 0u);
        EXPECT_EQ(host.Memory().allocations, 0u);
        host.ClearFaults();
    }
}

} // namespace
} // namespace florrim::test
