// What the session remembers of a module's calls (registrations, parameter names asked for), and the unused-attribute
// check.
#include "host/attribute_use.h"
#include "host/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using florrim::host::Attributes;
using florrim::host::HostSession;
using florrim::host::UnusedAttributes;

// Callback arguments travel as integers, so what p points to must outlive the call that receives
// it.
QUIBArgument Address(const void *p) { return reinterpret_cast<QUIBArgument>(p); }

// Answers QTPm for "present" only, and QTPI at place 0 with "Format".
class AnsweringSession : public HostSession {
protected:
    uint32_t OnRegisterModuleName(std::string_view) override { return 0; }
    uint32_t OnRegisterModuleVersion(std::string_view) override { return 0; }
    uint32_t OnRegisterModuleAuthor(std::string_view) override { return 0; }
    // Refusing one name lets a test see that a refused tag stays out of the record.
    uint32_t OnRegisterTag(std::string_view name, uint32_t) override {
        return name == "refused" ? florrim::host::kStatusRefused : 0;
    }
    uint32_t OnGetTagParameter(std::string_view name, uint32_t, std::string &value) override {
        if (name != "present") return florrim::host::kStatusNoValue;
        value = "v";
        return 0;
    }
    // Only place 0 has a parameter, so a module that goes on to place 1 is told there is no value.
    uint32_t OnGetTagParameterAt(uint32_t index, std::string &name, std::string &value) override {
        if (index != 0) return florrim::host::kStatusNoValue;
        name = "Format";
        value = "%Y";
        return 0;
    }
};

// The count includes the terminating zero: "Fake" is sent with 5. The last argument goes by
// address as well, so even its default of 0 reaches the host as a valid pointer. The callback's
// status is dropped, so the caller carries on after a refusal.
void Send(const QUIBRequest *request, uint32_t op, const char *text, uint32_t a5 = 0) {
    uint32_t count = static_cast<uint32_t>(std::strlen(text)) + 1;
    char value[16];
    uint32_t valueCount = sizeof value;
    request->hostCallback(request->hostContext, op, Address(text), Address(&count), Address(value),
                          Address(&valueCount), Address(&a5));
}

// A module in a function: registers at QIni, asks for parameters at QTag.
uint32_t QUIB_STDCALL FakeEntry(const QUIBRequest *request) {
    // Other selectors make no callbacks and still return 0, which gives the tests a request that
    // asks for nothing.
    if (request->selector == QUIB_SELECTOR_INITIALISE) {
        Send(request, QUIB_OP_REGISTER_MODULE_NAME, "Fake");
        Send(request, QUIB_OP_REGISTER_MODULE_VERSION, "1.2");
        Send(request, QUIB_OP_REGISTER_MODULE_AUTHOR, "Someone");
        Send(request, QUIB_OP_REGISTER_TAG, "fakeOne", QUIB_TAG_KIND_CONTAINER);
        // Placed between two accepted tags, so the record has to skip it and still take the one
        // after it.
        Send(request, QUIB_OP_REGISTER_TAG, "refused", QUIB_TAG_KIND_EMPTY);
        Send(request, QUIB_OP_REGISTER_TAG, "fakeTwo", QUIB_TAG_KIND_EMPTY);
    } else if (request->selector == QUIB_SELECTOR_TAG) {
        Send(request, QUIB_OP_GET_TAG_PARAMETER, "present");
        Send(request, QUIB_OP_GET_TAG_PARAMETER, "absent");
        char name[16], value[16];
        uint32_t nameCount = sizeof name, valueCount = sizeof value;
        // Goes one place past the last parameter: index 0 is answered with "Format", index 1 with
        // no value.
        for (uint32_t index = 0; index < 2; ++index) {
            request->hostCallback(request->hostContext, QUIB_OP_GET_TAG_PARAMETER_AT, Address(name),
                                  Address(&nameCount), Address(value), Address(&valueCount), Address(&index));
        }
    }
    return 0;
}

TEST(HostSessionRecord, KeepsTheAcceptedRegistrationsOfTheLastInitialisation) {
    AnsweringSession session;
    // The first round fills the record and the second must replace it; a record that only grew
    // would show four tags.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(session.Send(&FakeEntry, QUIB_SELECTOR_INITIALISE), 0u);
        const florrim::host::ModuleRegistrations &r = session.Registrations();
        EXPECT_EQ(r.name, "Fake");
        EXPECT_EQ(r.version, "1.2");
        EXPECT_EQ(r.author, "Someone");
        EXPECT_EQ(r.versionTracker, ""); // never registered
        // The refused tag is not among them; a second QIni does not double the list.
        ASSERT_EQ(r.tags.size(), 2u);
        EXPECT_EQ(r.tags[0].name, "fakeOne");
        EXPECT_EQ(r.tags[0].kind, QUIB_TAG_KIND_CONTAINER);
        EXPECT_EQ(r.tags[1].name, "fakeTwo");
        EXPECT_EQ(r.tags[1].kind, QUIB_TAG_KIND_EMPTY);
    }
}

TEST(HostSessionRecord, NamesAskedForAreThoseOfTheLastRequest) {
    AnsweringSession session;
    ASSERT_EQ(session.Send(&FakeEntry, QUIB_SELECTOR_TAG), 0u);
    // Found or not, a QTPm name was asked for; QTPI counts with the name it was answered.
    EXPECT_EQ(session.AskedParameterNames(), (std::vector<std::string>{"present", "absent", "Format"}));
    // This request asks for no parameter, so the list must come back empty instead of keeping the
    // three names of the one before.
    ASSERT_EQ(session.Send(&FakeEntry, QUIB_SELECTOR_TERMINATE), 0u);
    EXPECT_TRUE(session.AskedParameterNames().empty());
}

// Each case gives the attributes of a tag, the names the module asked for, and the names to be
// reported. Whole names are compared, so asking for "flags" does not use "flag", and an empty
// value does not excuse an attribute. With nothing asked for, x, y and X give x and y: repeats
// that differ only in case are reported once, in the first spelling and in the order of the
// attributes.
TEST(UnusedAttributes, NamesWhatNoAskedNameMatchesIgnoringCaseOnce) {
    struct {
        Attributes attributes;
        std::vector<std::string> asked;
        std::vector<std::string> unused;
    } cases[] = {
        {{}, {"fileLocation"}, {}},
        {{{"fileLocation", "a"}}, {"fileLocation"}, {}},
        {{{"FILELOCATION", "a"}}, {"fileLocation"}, {}},
        {{{"fileLoction", "a"}}, {"fileLocation", "verifyFileExistence"}, {"fileLoction"}},
        {{{"x", "1"}, {"y", "2"}, {"X", "3"}}, {}, {"x", "y"}},
        {{{"filter", "files"}, {"filter", "*.txt"}}, {"filter", "filter", "filter"}, {}},
        {{{"flag", ""}}, {"flags"}, {"flag"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UnusedAttributes(c.attributes, c.asked), c.unused);
    }
    // The warning names the attribute and its tag but not the attribute's value.
    EXPECT_EQ(florrim::host::UnusedAttributeWarning("fileLoction", "quibIncludeFile"),
              "attribute fileLoction of <quibIncludeFile> was not used");
}

} // namespace
