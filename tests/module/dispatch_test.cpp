// Tag dispatch through the export: the region gate, names in any capitals, and the standard reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// The module's name hash, written out independently: CRC-32 (reflected
// polynomial 0xEDB88320) started from 0 and complemented, over the lower-cased
// bytes.
struct NameHash {
    uint32_t table[256];
    NameHash() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            table[i] = value;
        }
    }
    // The register after the bytes, from the start value 0.
    uint32_t Register(const std::string &text) const {
        uint32_t crc = 0;
        for (unsigned char byte : text) {
            if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
            crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
        }
        return crc;
    }
    // Four bytes that bring the register from that after prefix to target.
    std::string Forge(const std::string &prefix, uint32_t target) const {
        uint32_t value = target;
        for (int step = 0; step < 4; ++step) {
            uint32_t index = 0;
            while ((table[index] >> 24) != (value >> 24))
                ++index;
            value = ((value ^ table[index]) << 8) | index;
        }
        value ^= Register(prefix);
        std::string bytes;
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    }
};

// A text full of markup that the module takes for the name quibIncludeFile,
// because its name hash is the same: the one way a host can report that tag
// under a name that needs escaping.
std::string MarkupNameOfIncludeFile() {
    const NameHash hash;
    const uint32_t target = hash.Register("quibIncludeFile");
    for (char variant = 'a'; variant <= 'z'; ++variant) {
        const std::string prefix = std::string("<b>&\"x") + variant + "\"";
        const std::string name = prefix + hash.Forge(prefix, target);
        // The forged bytes must survive lower-casing unchanged.
        bool foldable = false;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            foldable |= name[i] >= 'A' && name[i] <= 'Z';
        if (!foldable && hash.Register(name) == target) return name;
    }
    ADD_FAILURE() << "no markup name found";
    return {};
}

std::string EscapeForReport(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

class DispatchTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WriteFileBytes(file, "included bytes"));
        host.ClearParameters();
        host.SetParameter("fileLocation", file);
    }

    // Whether the last request ran the quibIncludeFile handler: it reads its location.
    bool HandlerRan() const {
        for (const Call &call : host.CallsOf(QUIB_OP_GET_TAG_PARAMETER)) {
            if (call.firstInput == "fileLocation") return true;
        }
        return false;
    }

    ScratchFolder scratch;
    std::string file = scratch.Join("page part.txt");
};

TEST_F(DispatchTest, OnlyTheExactPreferenceNoDisablesATag) {
    const std::vector<std::optional<std::string>> values = {std::nullopt, "yes", "No", "NO", "", "off", "no"};
    for (const auto &value : values) {
        SCOPED_TRACE(value ? "preference \"" + *value + "\"" : "no preference");
        host.ClearPreferences();
        if (value) host.SetPreference("quibIncludeFile", *value);
        const uint32_t result = host.RunTag("quibIncludeFile");
        if (value == std::optional<std::string>("no")) {
            EXPECT_EQ(Code(result), "0");
            EXPECT_EQ(host.Operations(), "QTag QGPr");
            EXPECT_TRUE(host.Output().empty());
        } else {
            EXPECT_EQ(Code(result), "0");
            EXPECT_TRUE(HandlerRan());
            EXPECT_EQ(host.Output(), "included bytes");
            EXPECT_EQ(host.CallsOf(QUIB_OP_WRITE_TEXT).size(), 1u);
        }
    }
}

// Preferences are saved under the registered names, so a page that writes a
// tag in other capitals is asked about under both spellings: "no" under
// either keeps the tag from running.
TEST_F(DispatchTest, ANameInOtherCapitalsIsDisabledUnderEitherSpelling) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> preferences;
        bool runs;
    } cases[] = {
        {"no preference", {}, true},
        {"no under the registered name", {{"quibIncludeFile", "no"}}, false},
        {"no under the spelling of the page", {{"QUIBINCLUDEFILE", "no"}}, false},
        {"yes under the page's spelling, no under the registered name",
         {{"QUIBINCLUDEFILE", "yes"}, {"quibIncludeFile", "no"}},
         false},
        {"only exactly no disables", {{"quibIncludeFile", "No"}, {"QUIBINCLUDEFILE", "NO"}}, true},
        {"no under a third spelling", {{"QuibIncludeFile", "no"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearPreferences();
        for (const auto &[name, value] : c.preferences)
            host.SetPreference(name, value);
        EXPECT_EQ(Code(host.RunTag("QUIBINCLUDEFILE")), "0");
        EXPECT_EQ(HandlerRan(), c.runs);
        EXPECT_EQ(host.Output(), c.runs ? "included bytes" : "");
        std::vector<std::string> asked;
        for (const Call &read : host.CallsOf(QUIB_OP_GET_PREFERENCE))
            asked.push_back(read.firstInput);
        // The page's spelling first, as the host reports it; the second
        // question only when the first did not already disable the tag.
        const bool disabledByFirst = c.preferences.size() == 1 && c.preferences[0].first == "QUIBINCLUDEFILE";
        EXPECT_EQ(asked, disabledByFirst ? std::vector<std::string>{"QUIBINCLUDEFILE"}
                                         : (std::vector<std::string>{"QUIBINCLUDEFILE", "quibIncludeFile"}));
    }
}

TEST_F(DispatchTest, TheRegisteredSpellingIsAskedOnce) {
    host.SetPreference("quibIncludeFile", "yes");
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_TRUE(HandlerRan());
    EXPECT_EQ(host.CallsOf(QUIB_OP_GET_PREFERENCE).size(), 1u);
}

TEST_F(DispatchTest, TheMissingParameterReportNamesTheTagAsTheHostReportsIt) {
    host.ClearParameters();
    for (const std::string &spelling : {std::string("quibIncludeFile"), std::string("QuibINCLUDEfile")}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(Code(host.RunTag(spelling)), "QMRP");
        ASSERT_EQ(host.Reports().size(), 1u);
        EXPECT_EQ(host.Reports()[0], MissingParameter(spelling, "fileLocation"));
        // The name is asked for again for the message and again for the
        // suggestion; another spelling asks for two preferences.
        EXPECT_EQ(host.Operations(), spelling == "quibIncludeFile" ? "QTag QGPr QTPm QTag QTag QSEI"
                                                                   : "QTag QGPr QGPr QTPm QTag QTag QSEI");
        EXPECT_TRUE(host.Output().empty());
        const Call report = host.CallsOf(QUIB_OP_SET_ERROR_INFO).at(0);
        EXPECT_EQ(report.firstCountIn, report.firstInput.size() + 1);
        EXPECT_EQ(report.secondCountIn, report.secondInput.size() + 1);
        EXPECT_TRUE(report.firstTerminated);
        EXPECT_TRUE(report.secondTerminated);
    }
}

TEST_F(DispatchTest, AReportedNameIsEscapedInTheReport) {
    const std::string name = MarkupNameOfIncludeFile();
    ASSERT_FALSE(name.empty());
    host.ClearParameters();
    EXPECT_EQ(Code(host.RunTag(name)), "QMRP");
    ASSERT_EQ(host.Reports().size(), 1u);
    EXPECT_EQ(host.Reports()[0], MissingParameter(EscapeForReport(name), "fileLocation"));
    EXPECT_EQ(host.Reports()[0].message.find('<'), std::string::npos);
}

TEST_F(DispatchTest, AnExceptionInTheHandlerGivesTheThrownExceptionReport) {
    // Several read blocks, so that a failure may come after some output.
    std::string content;
    for (int i = 0; content.size() < 9000; ++i)
        content += std::to_string(i) + ",";
    ASSERT_TRUE(WriteFileBytes(file, content));
    // Fail each allocation in turn; those inside the handler reach its guard.
    bool guarded = false;
    for (uint32_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        host.FailAllocation(k);
        const uint32_t result = host.RunTag("quibIncludeFile");
        const bool failed = host.Memory().failedAllocations != 0;
        host.ClearFaults();
        EXPECT_EQ(host.Memory().blocksOutstanding, 0u);
        if (!failed) {
            EXPECT_EQ(Code(result), "0");
            EXPECT_EQ(host.Output(), content);
            break;
        }
        EXPECT_EQ(Code(result), "QUnk");
        // Whatever the handler had produced is written, and nothing else.
        EXPECT_EQ(content.compare(0, host.Output().size(), host.Output()), 0);
        EXPECT_LE(host.CallsOf(QUIB_OP_WRITE_TEXT).size(), 1u);
        // Before the handler (the name, the preference) the entry answers
        // alone; inside it, exactly one report with the fixed texts.
        if (host.Reports().empty()) continue;
        guarded = true;
        ASSERT_EQ(host.Reports().size(), 1u);
        EXPECT_EQ(host.Reports()[0], kThrownException);
        const Call report = host.CallsOf(QUIB_OP_SET_ERROR_INFO).at(0);
        EXPECT_EQ(report.firstCountIn, report.firstInput.size() + 1);
        EXPECT_EQ(report.secondCountIn, report.secondInput.size() + 1);
    }
    EXPECT_TRUE(guarded);
}

TEST_F(DispatchTest, AFailedWriteChangesNoAnswer) {
    host.Refuse(QUIB_OP_WRITE_TEXT);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(host.CallsOf(QUIB_OP_WRITE_TEXT).size(), 1u);
}

TEST_F(DispatchTest, AnEmptyOutputIsNotWritten) {
    ASSERT_TRUE(WriteFileBytes(file, ""));
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_TRUE(host.CallsOf(QUIB_OP_WRITE_TEXT).empty());

    host.RefuseLocations();
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "QNAu");
    EXPECT_TRUE(host.CallsOf(QUIB_OP_WRITE_TEXT).empty());
    EXPECT_TRUE(host.Reports().empty());
}

} // namespace
} // namespace florrim::test
