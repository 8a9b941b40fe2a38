// The recording host driving a small fake module: registrations, retries, faults, memory and the log.
#include "tests/support/recording_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using florrim::test::Call;
using florrim::test::RecordingHost;
using florrim::test::Report;

// GoogleTest builds a new fixture object for each test, so parameters, scripted faults and
// recorded calls cannot leak from one test to the next. The tests then share one pattern: fill the
// host's stores, run a tag, and read back the output, the reports and the recorded calls.
class RecordingHostTest : public ::testing::Test {
protected:
    RecordingHost host{FLORRIM_FAKE_MODULE_PATH};
    // A fatal failure here makes GoogleTest skip the test body, so the tests can take a registered
    // module for granted.
    void SetUp() override { ASSERT_EQ(host.Initialise(), 0u); }
};

TEST_F(RecordingHostTest, InitialiseRecordsRegistrationsWithTheirCounts) {
    EXPECT_EQ(host.ModuleName(), "Fake Module");
    EXPECT_EQ(host.ModuleVersion(), "0.1");
    EXPECT_EQ(host.ModuleAuthor(), "Nobody");
    EXPECT_EQ(host.VersionTracker(), "http://localhost/fake");
    ASSERT_EQ(host.RegisteredTags().size(), 2u);
    EXPECT_EQ(host.RegisteredTags()[0].name, "fakeEcho");
    EXPECT_EQ(host.RegisteredTags()[0].kind, QUIB_TAG_KIND_EMPTY);
    EXPECT_EQ(host.RegisteredTags()[1].kind, QUIB_TAG_KIND_CONTAINER);
    // One four-character code per call, in call order. The two closing QRfT entries belong to the
    // two tags checked above, so a change in the module's registration order shows up here.
    EXPECT_EQ(host.Operations(), "QRMN QRMV QRMA QRVt QRfT QRfT");
    for (const Call &call : host.Calls()) {
        SCOPED_TRACE(call.firstInput);
        // Registration counts include the terminating zero: "Fake Module" has 11 characters and is
        // sent with the count 12. Written text is counted without one, as the next test shows.
        EXPECT_EQ(call.firstCountIn, call.firstInput.size() + 1);
        EXPECT_TRUE(call.firstTerminated);
    }
    EXPECT_EQ(host.CallsOf(QUIB_OP_REGISTER_TAG).at(1).a5Value, QUIB_TAG_KIND_CONTAINER);
}

TEST_F(RecordingHostTest, OutputKeepsZeroBytesAndTheExactCount) {
    host.SetParameter("TEXT", "a");
    host.SetParameter("text", "b");
    EXPECT_EQ(host.RunTag("fakeEcho"), 0u);
    // The length is given because the literal holds a zero byte: without it the string would end
    // after the 7 characters of <a>+<b>. Those 7, the zero and the exclamation mark make 9.
    EXPECT_EQ(host.Output(), std::string("<a>+<b>\0!", 9));
    auto writes = host.CallsOf(QUIB_OP_WRITE_TEXT);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].firstCountIn, 9u);
    // Occurrences pick among the names that match ignoring case.
    auto fetches = host.CallsOf(QUIB_OP_GET_TAG_PARAMETER);
    ASSERT_EQ(fetches.size(), 2u);
    // Occurrences count from 0, so 1 asks for the second match. TEXT and text are one name here,
    // which makes "b" the second value in the order of setting.
    EXPECT_EQ(fetches[1].a5Value, 1u);
    EXPECT_EQ(fetches[1].firstValue, "b");
}

TEST_F(RecordingHostTest, LongValuesCostExactlyOneRetry) {
    const std::string longName = "fakeEcho" + std::string(30, 'x'); // 38 bytes, beyond 32
    host.SetParameter("text", std::string(33, 'v'));
    EXPECT_EQ(host.RunTag(longName), 0u);
    auto names = host.CallsOf(QUIB_OP_GET_TAG_NAME);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].status, QUIB_STATUS_BUFFER_TOO_SMALL);
    // The first try offers 32 bytes and is told that 38 are needed; the second offers exactly 38.
    // A third call would mean that the module ignored the count it was given.
    EXPECT_EQ(names[0].firstCountIn, 32u);
    EXPECT_EQ(names[0].firstCountOut, 38u);
    EXPECT_EQ(names[1].firstCountIn, 38u);
    EXPECT_EQ(names[1].status, 0u);
    auto values = host.CallsOf(QUIB_OP_GET_TAG_PARAMETER);
    // A lower bound, because the handler may go on to ask for another occurrence of text after the
    // retry has succeeded.
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0].secondCountOut, 33u);
    EXPECT_EQ(values[1].secondCountIn, 33u);
    EXPECT_EQ(values[1].status, 0u);
    // 35 is the 33-byte value plus its two angle brackets; what the handler writes after them is
    // left unchecked.
    EXPECT_EQ(host.Output().substr(0, 35), "<" + std::string(33, 'v') + ">");
}

TEST_F(RecordingHostTest, ScriptedFaultsApplyToTheNextCallsOnly) {
    host.SetParameter("text", "a");
    // A fault count of 2 uses up the first try and the module's single retry, so the value never
    // arrives and the handler reports a parameter missing that is in fact set.
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_PARAMETER, 2); // both tries fail
    EXPECT_EQ(host.RunTag("fakeEcho"), QUIB_RESULT_MISSING_PARAMETER);
    auto fetches = host.CallsOf(QUIB_OP_GET_TAG_PARAMETER);
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[1].status, QUIB_STATUS_BUFFER_TOO_SMALL);
    // The scripted answer still carries the true length, 1 for "a", although a buffer of that size
    // would have been enough.
    EXPECT_EQ(fetches[1].secondCountOut, 1u);
    EXPECT_EQ(host.Reports(), (std::vector<Report>{{"The text parameter is missing.", "Add it."}}));
    EXPECT_EQ(host.Output(), "");

    host.Refuse(QUIB_OP_WRITE_TEXT);
    // The refused write is recorded with its status but does not alter the tag's result. The empty
    // report list also shows that reports belong to the latest run, since the run before left one.
    EXPECT_EQ(host.RunTag("fakeEcho"), 0u);
    EXPECT_EQ(host.Output(), "");
    EXPECT_EQ(host.CallsOf(QUIB_OP_WRITE_TEXT).at(0).status, florrim::test::kStatusRefused);
    EXPECT_TRUE(host.Reports().empty());

    // Nothing is reset before this third run; normal output proves that both faults were used up
    // by the calls they were meant for.
    EXPECT_EQ(host.RunTag("fakeEcho"), 0u);
    EXPECT_EQ(host.Output(), std::string("<a>\0!", 5));
}

TEST_F(RecordingHostTest, LocationsResolveWithOneRetryOrAreRefused) {
    host.SetParameter("location", "/pages/a.txt");
    const std::string longPath = "C:\\site\\" + std::string(60, 'd') + "\\a.txt";
    // The lambda holds longPath by reference, so it must not be called once this test body has
    // ended.
    host.SetResolver([&](const std::string &location) -> std::optional<std::string> {
        if (location != "/pages/a.txt") return std::nullopt;
        return longPath;
    });
    EXPECT_EQ(host.RunTag("fakeResolve"), 0u);
    EXPECT_EQ(host.Output(), longPath);
    auto calls = host.CallsOf(QUIB_OP_RESOLVE_LOCATION);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].firstCountIn, 13u);
    // A count that is too small is answered with the size including the terminating zero, a
    // successful one with the bare length. Here the path has 8 + 60 + 6 = 74 characters, so the
    // answers are 75 and then 74. The 13 sent first is the 12-character location plus its zero.
    EXPECT_EQ(calls[0].firstCountOut, longPath.size() + 1);
    EXPECT_EQ(calls[1].firstInput, "/pages/a.txt");
    EXPECT_EQ(calls[1].firstCountOut, longPath.size());

    // The resolver is still set at this point, so the refusal has to win over it.
    host.RefuseLocations();
    EXPECT_EQ(host.RunTag("fakeResolve"), QUIB_RESULT_NOT_AUTHORISED);
    EXPECT_EQ(host.Output(), "");
}

TEST_F(RecordingHostTest, EveryStoreAnswersTheModule) {
    host.SetBody(std::string(100, 'b'));
    // The 40-character name makes the enumeration cope with a long parameter name as well as a
    // short one.
    host.SetParameters({{"one", "1"}, {std::string(40, 'n'), "2"}});
    host.SetPagePath("C:\\site\\index.html");
    host.SetPreference("fakeAll", "no");
    host.SetPreference("removed", "x");
    host.SetFormArgument("field", "value");
    EXPECT_EQ(host.RunTag("fakeAll"), 0u);
    EXPECT_EQ(host.Output(), "body=" + std::string(100, 'b') + "\nparameter one=1\nparameter " + std::string(40, 'n') +
                                 "=2\npage=C:\\site\\index.html\npreference=no\nfield=value\n");
    // These checks cover the other direction: the handler sets a page variable, stores one
    // preference and deletes another, and the host must show the result after the run.
    EXPECT_EQ(host.PageVariable("seen"), "yes");
    EXPECT_EQ(host.Preference("stored"), "no");
    EXPECT_EQ(host.Preference("removed"), std::nullopt);
    EXPECT_EQ(host.CallsOf(QUIB_OP_GET_FORM_ARGUMENT).at(0).a5Value, 0u);

    host.ClearBody();
    host.ClearPagePath();
    host.ClearParameters();
    host.ClearFormArguments();
    host.ClearPreferences();
    // With the stores emptied the same handler must still succeed. Absent parameters produce no
    // line at all, while the other missing values each get a line of their own.
    EXPECT_EQ(host.RunTag("fakeAll"), 0u);
    EXPECT_EQ(host.Output(), "no body\nno page\nno preference\nno field\n");
}

TEST_F(RecordingHostTest, HostMemoryIsCountedAndCanFail) {
    host.SetParameter("text", "a");
    EXPECT_EQ(host.RunTag("fakeEcho"), 0u);
    EXPECT_GT(host.Memory().allocations, 0u);
    EXPECT_EQ(host.Memory().frees, host.Memory().allocations);
    EXPECT_EQ(host.Memory().bytesOutstanding, 0u);
    EXPECT_EQ(host.BlocksOutstanding(), 0u);

    // Allocations are counted from 1 for the coming run. The name buffer is therefore already held
    // when the second allocation fails, and the zero outstanding blocks below prove that the
    // module releases it on the failure path.
    host.FailAllocation(2); // the parameter buffer, after the name buffer
    EXPECT_EQ(host.RunTag("fakeEcho"), QUIB_RESULT_UNKNOWN_FAILURE);
    EXPECT_EQ(host.Memory().failedAllocations, 1u);
    EXPECT_EQ(host.BlocksOutstanding(), 0u);

    host.UseMemoryFunctions(false);
    // The module is initialised again after each switch, before a tag runs. Zero allocations then
    // show that it manages without the host's memory functions.
    ASSERT_EQ(host.Initialise(), 0u);
    EXPECT_EQ(host.RunTag("fakeEcho"), 0u);
    EXPECT_EQ(host.Memory().allocations, 0u);
    host.UseMemoryFunctions(true);
    ASSERT_EQ(host.Initialise(), 0u);
}

TEST_F(RecordingHostTest, UnsupportedSelectorsMakeNoCalls) {
    EXPECT_EQ(host.Send(QUIB_SELECTOR_ACTIVATE), QUIB_RESULT_UNSUPPORTED);
    EXPECT_TRUE(host.Calls().empty());
    // Calls covers the latest request, while AllCalls reaches back to the start, so the six
    // registrations remain visible after a request that made no call.
    EXPECT_EQ(host.AllCalls().size(), 6u); // the registrations of SetUp
}

} // namespace
