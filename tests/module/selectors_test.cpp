// The entry's answer to every selector, and what each one may and may not ask of the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using SelectorTest = ModuleTest;

TEST_F(SelectorTest, UnsupportedSelectorsAreAnsweredWithoutTouchingTheHost) {
    const std::vector<uint32_t> selectors = {
        QUIB_SELECTOR_ACTIVATE,
        0,
        QUIB_FOURCC('q', 'i', 'n', 'i'), // selectors are whole values: no case folding
        QUIB_OP_WRITE_TEXT,
        0xFFFFFFFFu,
        QUIB_FOURCC('Q', 'I', 'n', 'j'),
        QUIB_FOURCC('Q', 'D', 'b', 'G'), // the debugging request's neighbours are still unknown
        QUIB_FOURCC('q', 'D', 'b', 'g')};
    for (uint32_t selector : selectors) {
        SCOPED_TRACE(florrim::host::FourCCText(selector));
        EXPECT_EQ(Code(host.Send(selector)), "QUnF");
        EXPECT_EQ(host.Operations(), "");
        EXPECT_EQ(host.Memory().allocations, 0u);
    }
}

TEST_F(SelectorTest, TerminateAnswersZeroAndAsksNothing) {
    EXPECT_EQ(Code(host.Terminate()), "0");
    EXPECT_EQ(host.Operations(), "");
    EXPECT_EQ(host.Memory().allocations, 0u);
    // Nothing was released: the module still answers as before.
    EXPECT_EQ(Code(host.ShowPreferencesForm()), "0");
    // A single write shows that the form still goes out whole after the terminate request.
    EXPECT_EQ(host.CallsOf(QUIB_OP_WRITE_TEXT).size(), 1u);
}

TEST_F(SelectorTest, ThePreferenceSelectorsAnswerZeroAndOnlyTheFormIsWritten) {
    EXPECT_EQ(Code(host.ShowPreferencesForm()), "0");
    EXPECT_EQ(host.CallsOf(QUIB_OP_WRITE_TEXT).size(), 1u);
    EXPECT_FALSE(host.Output().empty());

    EXPECT_EQ(Code(host.SavePreferencesForm()), "0");
    // The recorded calls are those of the latest request, so the write of the form above does not
    // count against the save.
    EXPECT_TRUE(host.CallsOf(QUIB_OP_WRITE_TEXT).empty());
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(SelectorTest, ATagTheModuleNeverRegisteredAnswersZeroAndWritesNothing) {
    // One letter more than a registered name, an unrelated name, an empty one and the prefix the
    // tags share: a partial match must not run a tag.
    for (const char *name : {"quibIncludeFiles", "quibDate", "", "quib"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Code(host.RunTag(name)), "0");
        // The preference is read even for a name that belongs to no tag, so an unknown tag costs
        // two host calls.
        EXPECT_EQ(host.Operations(), "QTag QGPr");
        EXPECT_TRUE(host.Output().empty());
        EXPECT_TRUE(host.Reports().empty());
    }
}

TEST_F(SelectorTest, TheDebuggingRequestNamesTheFailedCallOfTheLastTagOnly) {
    ScratchFolder scratch;
    const std::string present = scratch.Join("present.txt");
    ASSERT_TRUE(WriteFileBytes(present, "here"));
    // Before any tag: nothing failed, nothing is written, and the answer is 0.
    EXPECT_EQ(Code(host.Send(QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL)), "0");
    EXPECT_EQ(host.Operations(), "");

    host.SetParameter("fileLocation", scratch.Join("missing.txt"));
    ASSERT_NE(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(Code(host.Send(QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL)), "0");
    const std::string line = host.Output();
#ifdef _WIN32
    // The Win32 functions are the system's own: GetLastError says what failed, and there is no line.
    EXPECT_EQ(host.Operations(), "");
#else
    EXPECT_EQ(host.Operations(), "QWtS");
    EXPECT_NE(line.find("missing.txt\": No such file or directory (errno 2)"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // Asked again, the same line: the request itself changes nothing.
    EXPECT_EQ(Code(host.Send(QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL)), "0");
    EXPECT_EQ(host.Output(), line);
#endif

    // A later tag that fails with no system call failing (a missing parameter),
    // and one that works: neither is given the earlier tag's failure.
    for (bool withLocation : {false, true}) {
        SCOPED_TRACE(withLocation ? "a tag that works" : "a tag missing its location");
        host.ClearParameters();
        if (withLocation) host.SetParameter("fileLocation", present);
        host.RunTag("quibIncludeFile");
        EXPECT_EQ(Code(host.Send(QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL)), "0");
        EXPECT_EQ(host.Operations(), "");
    }
}

TEST_F(SelectorTest, ARequestWithoutHostMemoryFunctionsUsesTheModulesOwnHeap) {
    host.UseMemoryFunctions(false);
    // The module is initialised again after each change of the memory functions, before any other
    // request relies on them.
    ASSERT_EQ(Code(host.Initialise()), "0");
    EXPECT_EQ(Code(host.ShowPreferencesForm()), "0");
    // No host allocation, yet the form below is written, so the memory came from elsewhere.
    EXPECT_EQ(host.Memory().allocations, 0u);
    EXPECT_FALSE(host.Output().empty());
    // Put back so that the test ends with the module initialised as SetUp left it.
    host.UseMemoryFunctions(true);
    ASSERT_EQ(Code(host.Initialise()), "0");
}

} // namespace
} // namespace florrim::test
