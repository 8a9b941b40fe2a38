// The region-preferences form byte for byte, and the saving of a submitted form.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"

namespace florrim::test {
namespace {

// The form with every box ticked, written out in full.
const std::string kFormAllTicked =
    "<table width=\"100%\" border=\"2\" cellspacing=\"1\" cellpadding=\"4\" align=\"center\">\r\n"
    "<tr>\r\n"
    "<td>\r\n"
    "<table width=\"95%\" border=\"0\" cellspacing=\"0\" cellpadding=\"1\" align=\"center\">\r\n"
    "<tr><td colspan=\"3\">Deselect any QUIB tags that should be disabled for this region.<br><br></td></tr>\r\n"
    "<tr><td width=\"33%\">"
    "<input type=\"checkbox\" name=\"quibGetFileInfo\" value=\"yes\" CHECKED>quibGetFileInfo"
    "</td><td width=\"33%\">"
    "<input type=\"checkbox\" name=\"quibIncludeFile\" value=\"yes\" CHECKED>quibIncludeFile"
    "</td><td width=\"33%\">"
    "<input type=\"checkbox\" name=\"quibModifyFile\" value=\"yes\" CHECKED>quibModifyFile"
    "</td></tr>\r\n"
    "<tr><td width=\"33%\">"
    "<input type=\"checkbox\" name=\"quibModifyFileSystem\" value=\"yes\" CHECKED>quibModifyFileSystem"
    "</td><td width=\"33%\">"
    "<input type=\"checkbox\" name=\"quibListFolder\" value=\"yes\" CHECKED>quibListFolder"
    "</td><td width=\"33%\">&nbsp;</td></tr>\r\n"
    "</table>\r\n"
    "</td>\r\n"
    "</tr>\r\n"
    "</table>";

// The form with the box of one tag unticked.
std::string FormWithout(const std::string &tag) {
    // The quote after the tag belongs to the search text, so "quibModifyFile" cannot match inside
    // "quibModifyFileSystem" and untick the wrong box.
    std::string form = kFormAllTicked;
    const std::string ticked = "name=\"" + tag + "\" value=\"yes\" CHECKED>";
    const size_t at = form.find(ticked);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. For an unknown tag, replace() then throws std::out_of_range.
    EXPECT_NE(at, std::string::npos);
    form.replace(at, ticked.size(), "name=\"" + tag + "\" value=\"yes\">");
    return form;
}

using PreferencesFormTest = ModuleTest;

// With nothing stored, the default decides all five boxes. The operation list also pins the order:
// five reads first, then the whole page in a single write.
TEST_F(PreferencesFormTest, WithNoPreferencesEveryBoxIsTicked) {
    ASSERT_EQ(Code(host.ShowPreferencesForm()), "0");
    EXPECT_EQ(host.Output(), kFormAllTicked);
    EXPECT_EQ(host.Operations(), "QGPr QGPr QGPr QGPr QGPr QWtS");

    const std::vector<Call> reads = host.CallsOf(QUIB_OP_GET_PREFERENCE);
    // Reads are matched to tags by position, which ties the order of the questions to kTagNames.
    // Their number is already pinned by the operation list.
    for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(reads[i].firstInput);
        EXPECT_EQ(reads[i].firstInput, kTagNames[i]);
        // The count of a name includes its terminating zero: "quibGetFileInfo" has 15 characters
        // and is passed as 16.
        EXPECT_EQ(reads[i].firstCountIn, kTagNames[i].size() + 1);
        EXPECT_EQ(reads[i].secondCountIn, 32u);
        EXPECT_EQ(reads[i].args[4], 0u);
    }
    const Call write = host.CallsOf(QUIB_OP_WRITE_TEXT).at(0);
    // Unlike the names, the page is counted without a terminating zero.
    EXPECT_EQ(write.firstCountIn, kFormAllTicked.size());
}

TEST_F(PreferencesFormTest, OnlyAStoredYesTicksABox) {
    // "No" is not "no" (it does not disable the tag), but it is not "yes" either.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"no", false}, {"No", false}, {"YES", false}, {"", false}, {"yes", true}};
    for (const auto &[value, ticked] : cases) {
        SCOPED_TRACE("stored: \"" + value + "\"");
        // The other four tags are left without a preference, so they count as "yes" and only the
        // box of quibModifyFile can differ between cases.
        host.ClearPreferences();
        host.SetPreference("quibModifyFile", value);
        ASSERT_EQ(Code(host.ShowPreferencesForm()), "0");
        EXPECT_EQ(host.Output(), ticked ? kFormAllTicked : FormWithout("quibModifyFile"));
    }
}

TEST_F(PreferencesFormTest, APreferenceTheHostCannotGiveCountsAsYes) {
    // The stored "no" matters: if a failed read let it through, this box would be unticked. A
    // ticked box can only come from the default.
    host.SetPreference("quibGetFileInfo", "no");
    host.Refuse(QUIB_OP_GET_PREFERENCE);
    ASSERT_EQ(Code(host.ShowPreferencesForm()), "0");
    EXPECT_EQ(host.Output(), kFormAllTicked);

    // Too small twice in a row: the read fails after exactly two calls, and
    // the default stands.
    host.AnswerBufferTooSmall(QUIB_OP_GET_PREFERENCE, 2);
    ASSERT_EQ(Code(host.ShowPreferencesForm()), "0");
    EXPECT_EQ(host.Output(), kFormAllTicked);
    // Six reads for five tags: quibGetFileInfo is asked twice, both times answered as too small,
    // and the other four once each. A third try would show up as a seventh QGPr.
    EXPECT_EQ(host.Operations(), "QGPr QGPr QGPr QGPr QGPr QGPr QWtS");
}

TEST_F(PreferencesFormTest, ALongPreferenceIsAskedForAgainWithExactlyTheRoomItNeeds) {
    // One character more than the 32 the first read has room for, the smallest value that forces a
    // second read.
    host.SetPreference("quibGetFileInfo", std::string(33, 'n'));
    ASSERT_EQ(Code(host.ShowPreferencesForm()), "0");
    const std::vector<Call> reads = host.CallsOf(QUIB_OP_GET_PREFERENCE);
    // ASSERT, because the lines below index into the list. Six is one read for each tag and one
    // repeat for the long value.
    ASSERT_EQ(reads.size(), 6u);
    EXPECT_EQ(reads[0].status, QUIB_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(reads[0].secondCountIn, 32u);
    EXPECT_EQ(reads[0].secondCountOut, 33u);
    EXPECT_EQ(reads[1].firstInput, "quibGetFileInfo");
    // The second read takes its room from the count the host handed back, 33, with nothing added
    // for a terminating zero.
    EXPECT_EQ(reads[1].secondCountIn, 33u);
    EXPECT_EQ(reads[1].status, 0u);
    EXPECT_EQ(reads[2].secondCountIn, 32u) << "the next read starts at 32 again";
    // The unticked box shows that the second answer was used. Had the read been given up, the
    // default "yes" would have left the box ticked.
    EXPECT_EQ(host.Output(), FormWithout("quibGetFileInfo"));
}

using SavePreferencesTest = ModuleTest;

TEST_F(SavePreferencesTest, EachFieldIsStoredAsNoOrRemoved) {
    // A field that is missing (an unticked box), empty or "no" stores "no";
    // any other value removes the preference, which enables the tag.
    struct Case {
        // nullopt sends no field at all, while an empty string sends the field with an empty
        // value. Both must store "no", but they reach the module differently.
        std::optional<std::string> field;
        bool storesNo;
    };
    const std::vector<Case> cases = {{std::nullopt, true}, {"", true},    {"no", true}, {"yes", false},
                                     {"off", false},       {"No", false}, {"NO", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field ? "field \"" + *c.field + "\"" : "no field");
        host.ClearFormArguments();
        host.ClearPreferences();
        // The starting value is neither "no" nor absent, so both outcomes are visible: storing has
        // to overwrite it and removing has to delete it.
        host.SetPreference("quibIncludeFile", "kept until saved");
        if (c.field) host.SetFormArgument("quibIncludeFile", *c.field);
        // The other four tags are sent as "yes" and so are removed, which leaves quibIncludeFile
        // as the only preference that can remain.
        for (const std::string &other : kTagNames) {
            if (other != "quibIncludeFile") host.SetFormArgument(other, "yes");
        }
        ASSERT_EQ(Code(host.SavePreferencesForm()), "0");
        EXPECT_EQ(host.Preference("quibIncludeFile"), c.storesNo ? std::optional<std::string>("no") : std::nullopt);
        EXPECT_EQ(host.Preferences().size(), c.storesNo ? 1u : 0u);
        // Each tag takes two operations, the question for its field and then a store or a removal.
        // quibIncludeFile is second in the order, so only the fourth operation changes: "no" gives
        // QSPr there, "off" gives QRPr.
        EXPECT_EQ(host.Operations(),
                  std::string("QFAr QRPr QFAr ") + (c.storesNo ? "QSPr" : "QRPr") + " QFAr QRPr QFAr QRPr QFAr QRPr");
    }
}

TEST_F(SavePreferencesTest, EveryBoxTickedRemovesAllAndNoneTickedStoresNoForAll) {
    // Every tag starts out disabled, so an empty list after the save proves five removals rather
    // than a save that did nothing.
    for (const std::string &tag : kTagNames)
        host.SetPreference(tag, "no");
    for (const std::string &tag : kTagNames)
        host.SetFormArgument(tag, "yes");
    ASSERT_EQ(Code(host.SavePreferencesForm()), "0");
    EXPECT_TRUE(host.Preferences().empty());

    // The first save left no preferences, so the five "no" values found below can only come from
    // this second one.
    host.ClearFormArguments();
    ASSERT_EQ(Code(host.SavePreferencesForm()), "0");
    // Comparing whole maps also catches a preference stored under a name that is not a tag.
    std::map<std::string, std::string> allNo;
    for (const std::string &tag : kTagNames)
        allNo[tag] = "no";
    EXPECT_EQ(host.Preferences(), allNo);

    // The argument kinds: names and values as zero-terminated texts, the zero of QFAr by address.
    for (const Call &call : host.Calls()) {
        SCOPED_TRACE(florrim::host::FourCCText(call.operation) + " " + call.firstInput);
        // The first input is the tag's name in both kinds of call, counted with its terminating
        // zero.
        EXPECT_EQ(call.firstCountIn, call.firstInput.size() + 1);
        EXPECT_TRUE(call.firstTerminated);
        if (call.operation == QUIB_OP_GET_FORM_ARGUMENT) {
            // Form fields are first read with the same room of 32 as preferences.
            EXPECT_EQ(call.secondCountIn, 32u);
            EXPECT_EQ(call.a5Value, 0u);
        }
        if (call.operation == QUIB_OP_SET_PREFERENCE) {
            EXPECT_EQ(call.secondInput, "no");
            // Two characters and the terminating zero.
            EXPECT_EQ(call.secondCountIn, 3u);
            EXPECT_TRUE(call.secondTerminated);
        }
    }
}

TEST_F(SavePreferencesTest, RefusedStoresStopNothingAndChangeNoAnswer) {
    // Only the first two stores are refused, so the test can tell whether the later ones are still
    // tried and take effect.
    host.Refuse(QUIB_OP_SET_PREFERENCE, kStatusRefused, 2);
    host.Refuse(QUIB_OP_REMOVE_PREFERENCE);
    host.SetFormArgument("quibListFolder", "yes");
    ASSERT_EQ(Code(host.SavePreferencesForm()), "0");
    // Four tags have no field and ask for a store; quibListFolder was sent as "yes" and asks for a
    // removal. A refusal is neither repeated nor allowed to end the loop.
    EXPECT_EQ(host.Operations(), "QFAr QSPr QFAr QSPr QFAr QSPr QFAr QSPr QFAr QRPr");
    // Of the four stores, those for quibGetFileInfo and quibIncludeFile are refused, which leaves
    // quibModifyFile and quibModifyFileSystem.
    EXPECT_EQ(host.Preferences().size(), 2u);
}

} // namespace
} // namespace florrim::test
