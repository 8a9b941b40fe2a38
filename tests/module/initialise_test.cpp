// Initialisation through the export: the host's memory first, then nine registrations in order.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"

namespace florrim::test {
namespace {

using InitialiseTest = ModuleTest;

TEST_F(InitialiseTest, RegistersTheModuleThenEveryTagWithItsKind) {
    ASSERT_EQ(Code(host.Initialise()), "0");
    EXPECT_EQ(host.Operations(), "QRMN QRMV QRMA QRVt QRfT QRfT QRfT QRfT QRfT");
    EXPECT_EQ(host.ModuleName(), "Florrim Module");
    EXPECT_EQ(host.ModuleVersion(), "2.1.4");
    EXPECT_EQ(host.ModuleAuthor(), "Lunebrook Software, Inc.");
    EXPECT_EQ(host.VersionTracker().rfind("https://", 0), 0u) << host.VersionTracker();

    const std::vector<uint32_t> kinds = {32, 32, 16, 32, 32};
    ASSERT_EQ(host.RegisteredTags().size(), kTagNames.size());
    for (size_t i = 0; i < kTagNames.size(); ++i) {
        EXPECT_EQ(host.RegisteredTags()[i].name, kTagNames[i]);
        EXPECT_EQ(host.RegisteredTags()[i].kind, kinds[i]) << kTagNames[i];
    }

    for (const Call &call : host.Calls()) {
        SCOPED_TRACE(florrim::host::FourCCText(call.operation) + " " + call.firstInput);
        // Zero-terminated text whose count includes the terminator; nothing in a3 or a4.
        ASSERT_TRUE(call.firstCountIn.has_value());
        EXPECT_EQ(*call.firstCountIn, call.firstInput.size() + 1);
        EXPECT_TRUE(call.firstTerminated);
        EXPECT_EQ(call.args[2], 0u);
        EXPECT_EQ(call.args[3], 0u);
        if (call.operation == QUIB_OP_REGISTER_TAG) {
            // The kind travels by address.
            EXPECT_NE(call.args[4], 0u);
            ASSERT_TRUE(call.a5Value.has_value());
        } else {
            EXPECT_EQ(call.args[4], 0u);
        }
    }
}

TEST_F(InitialiseTest, ARefusedRegistrationStopsNoneOfTheOthers) {
    // Refusing only the version is the case a host is most likely to produce.
    const std::vector<uint32_t> refused = {QUIB_OP_REGISTER_MODULE_VERSION, QUIB_OP_REGISTER_MODULE_NAME,
                                           QUIB_OP_REGISTER_MODULE_AUTHOR, QUIB_OP_REGISTER_VERSION_TRACKER,
                                           QUIB_OP_REGISTER_TAG};
    for (uint32_t operation : refused) {
        SCOPED_TRACE("refused: " + florrim::host::FourCCText(operation));
        host.Refuse(operation);
        EXPECT_EQ(Code(host.Initialise()), "QUnk");
        EXPECT_EQ(host.Operations(), "QRMN QRMV QRMA QRVt QRfT QRfT QRfT QRfT QRfT");
        host.ClearFaults();
    }
    host.Refuse(QUIB_OP_REGISTER_MODULE_VERSION);
    host.Initialise();
    EXPECT_EQ(host.ModuleAuthor(), "Lunebrook Software, Inc.");
    EXPECT_FALSE(host.VersionTracker().empty());
    EXPECT_EQ(host.RegisteredTags().size(), 5u);
}

TEST_F(InitialiseTest, TheHostsMemoryServesTheRegistrationsThemselves) {
    // Back to the module's own heap first, so that this initialisation is the
    // one that installs the host's functions.
    host.UseMemoryFunctions(false);
    ASSERT_EQ(Code(host.Initialise()), "0");
    EXPECT_EQ(host.Memory().allocations, 0u);
    host.UseMemoryFunctions(true);
    ASSERT_EQ(Code(host.Initialise()), "0");
    // Each registration passes a fresh copy, so at least nine blocks came from the host.
    EXPECT_GE(host.Memory().allocations, 9u);
    EXPECT_EQ(host.Memory().blocksOutstanding, 0u);
    EXPECT_EQ(host.Memory().unknownFrees, 0u);
}

// A host that writes into every text it is allowed to write into, as soon as
// the call returns.
class ScribblingHost : public RecordingHost {
protected:
    void AfterOperation(const CallRecord &record) override {
        RecordingHost::AfterOperation(record);
        static const std::set<uint32_t> writable = {QUIB_OP_REGISTER_MODULE_NAME,   QUIB_OP_REGISTER_MODULE_VERSION,
                                                    QUIB_OP_REGISTER_MODULE_AUTHOR, QUIB_OP_REGISTER_VERSION_TRACKER,
                                                    QUIB_OP_REGISTER_TAG,           QUIB_OP_SET_PREFERENCE,
                                                    QUIB_OP_REMOVE_PREFERENCE};
        if (writable.count(record.operation) == 0) return;
        Scribble(record.args[0], record.firstCountIn);
        if (record.operation == QUIB_OP_SET_PREFERENCE) Scribble(record.args[2], record.secondCountIn);
    }

private:
    static void Scribble(QUIBArgument address, const std::optional<uint32_t> &count) {
        if (address == 0 || !count || *count < 2) return;
        std::memset(reinterpret_cast<char *>(address), 'X', *count - 1);
    }
};

TEST(InitialiseWritableCopies, AHostWritingIntoWhatItWasGivenChangesNoConstant) {
    ScribblingHost host;
    ASSERT_TRUE(host.Loaded());
    // Each round hands the host the same constants again: had it been given
    // their storage, the second round would show its scribbles.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(Code(host.Initialise()), "0");
        EXPECT_EQ(host.ModuleName(), "Florrim Module");
        EXPECT_EQ(host.ModuleVersion(), "2.1.4");
        EXPECT_EQ(host.ModuleAuthor(), "Lunebrook Software, Inc.");
        ASSERT_EQ(host.RegisteredTags().size(), kTagNames.size());
        for (size_t i = 0; i < kTagNames.size(); ++i)
            EXPECT_EQ(host.RegisteredTags()[i].name, kTagNames[i]);

        host.ClearFormArguments();
        host.SetFormArgument("quibIncludeFile", "yes");
        ASSERT_EQ(Code(host.SavePreferencesForm()), "0");
        std::vector<std::string> names;
        for (const Call &call : host.Calls()) {
            if (call.operation != QUIB_OP_GET_FORM_ARGUMENT) names.push_back(call.firstInput);
            if (call.operation == QUIB_OP_SET_PREFERENCE) {
                EXPECT_EQ(call.secondInput, "no");
            }
        }
        EXPECT_EQ(names, kTagNames);
    }
    EXPECT_EQ(host.BlocksOutstanding(), 0u);
}

} // namespace
} // namespace florrim::test
