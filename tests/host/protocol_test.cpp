// The protocol core answering raw callbacks: input decoding, output buffers, QTPI, QRCP, malformed calls.
#include "host/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using florrim::host::HostSession;

// Calls HostSession::Callback as a module would, with raw addresses and counts, and checks
// statuses, counts and buffer bytes. Address turns pointers into callback arguments and Call
// supplies the session and zero for arguments left out. FixedSession stands for the host: it
// records the decoded inputs and answers with preset strings, so the decoding and copying under
// test lie in HostSession. A count is read as input and rewritten as output, which is why the
// tests set it again between calls.
QUIBArgument Address(const void *p) { return reinterpret_cast<QUIBArgument>(p); }

// Answers every value operation with `value`, and QTPI with `name` and `value`.
class FixedSession : public HostSession {
public:
    // Set by a test before the call; they may hold zero bytes and may be changed between calls.
    std::string name, value;
    // Inputs as the session decoded them, in call order. An empty list shows that a refused call
    // did not reach a handler that records its input.
    std::vector<std::string> received;
    // Starts at a value the tests do not pass, so a handler that did not run can be told from
    // occurrence 0. Registering a tag stores the tag's kind here too.
    uint32_t lastOccurrence = 0xFFFFFFFF;

protected:
    uint32_t OnWriteText(std::string_view bytes) override { return Keep(bytes); }
    uint32_t OnSetErrorInfo(std::string_view m, std::string_view s) override {
        Keep(m);
        return Keep(s);
    }
    uint32_t OnRegisterTag(std::string_view n, uint32_t kind) override {
        Keep(n);
        lastOccurrence = kind;
        return 0;
    }
    uint32_t OnGetTagName(std::string &out) override { return Give(out); }
    uint32_t OnGetTagParameter(std::string_view n, uint32_t occurrence, std::string &out) override {
        Keep(n);
        lastOccurrence = occurrence;
        return Give(out);
    }
    // Hands out the preset name and value whatever the index.
    uint32_t OnGetTagParameterAt(uint32_t, std::string &n, std::string &v) override {
        n = name;
        return Give(v);
    }
    uint32_t OnGetTagBody(std::string &out) override { return Give(out); }
    uint32_t OnGetPagePath(std::string &out) override { return Give(out); }
    uint32_t OnResolveLocation(std::string_view location, std::string &out) override {
        Keep(location);
        return Give(out);
    }

private:
    // Copies the text, because the view points into the calling test's buffer, which may be
    // overwritten later. The result 0 reports success.
    uint32_t Keep(std::string_view text) {
        received.emplace_back(text);
        return 0;
    }
    // Leaves the fitting to the caller: the full value is handed over, and comparing it with the
    // module's capacity happens outside this class.
    uint32_t Give(std::string &out) {
        out = value;
        return 0;
    }
};

uint32_t Call(FixedSession &s, uint32_t op, QUIBArgument a1, QUIBArgument a2, QUIBArgument a3 = 0, QUIBArgument a4 = 0,
              QUIBArgument a5 = 0) {
    // The session goes in as the untyped context pointer, the same value that BuildRequest puts
    // into hostContext.
    return HostSession::Callback(&s, op, a1, a2, a3, a4, a5);
}

TEST(HostProtocol, OutputBufferFitsOrAsksForTheLength) {
    struct Case {
        uint32_t operation;
        size_t valueLength;
        uint32_t capacity;
        uint32_t status;
        uint32_t countAfter;
    } cases[] = {
        {QUIB_OP_GET_TAG_NAME, 0, 0, 0, 0},
        {QUIB_OP_GET_TAG_NAME, 32, 32, 0, 32},
        {QUIB_OP_GET_TAG_NAME, 33, 32, QUIB_STATUS_BUFFER_TOO_SMALL, 33},
        {QUIB_OP_GET_TAG_BODY, 63, 63, 0, 63},
        {QUIB_OP_GET_TAG_BODY, 1000, 63, QUIB_STATUS_BUFFER_TOO_SMALL, 1000},
        {QUIB_OP_GET_PAGE_PATH, 257, 256, QUIB_STATUS_BUFFER_TOO_SMALL, 257},
        {QUIB_OP_GET_PAGE_PATH, 5, 256, 0, 5},
    };
    // The boundary is checked from both sides: 32 bytes fit a capacity of 32 exactly, since these
    // operations add no terminator, and 33 are refused with the needed length 33 in the count.
    for (const Case &c : cases) {
        SCOPED_TRACE(florrim::host::FourCCText(c.operation) + " length " + std::to_string(c.valueLength) +
                     " capacity " + std::to_string(c.capacity));
        FixedSession session;
        session.value.assign(c.valueLength, 'v');
        // Eight bytes more than the capacity passed on, filled with a marker, so a write past the
        // end shows up in the comparison below. This also gives the zero-capacity case a real
        // address.
        std::vector<char> buffer(c.capacity + 8, '#');
        uint32_t count = c.capacity;
        EXPECT_EQ(Call(session, c.operation, Address(buffer.data()), Address(&count)), c.status);
        EXPECT_EQ(count, c.countAfter);
        // On a refusal nothing may have been written, so the whole buffer is expected to hold
        // markers.
        size_t written = c.status == 0 ? c.valueLength : 0;
        EXPECT_EQ(std::string(buffer.data(), written), std::string(written, 'v'));
        // Nothing beyond the value is touched: no terminator, no partial copy.
        EXPECT_EQ(std::string(buffer.data() + written, buffer.size() - written),
                  std::string(buffer.size() - written, '#'));
    }
}

TEST(HostProtocol, ParameterNameAndOccurrenceAreDecoded) {
    FixedSession session;
    // The explicit length keeps the zero byte; the value must come back by its count and not stop
    // at the zero.
    session.value = std::string("a\0b", 3);
    const char name[] = "fileLocation";
    // Input counts include the terminator: 13 here for a name of 12 characters. The handler must
    // receive the 12.
    uint32_t nameCount = sizeof name; // length + 1
    char buffer[32];
    uint32_t count = sizeof buffer;
    uint32_t occurrence = 2;
    ASSERT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER, Address(name), Address(&nameCount), Address(buffer),
                   Address(&count), Address(&occurrence)),
              0u);
    EXPECT_EQ(session.received.at(0), "fileLocation");
    EXPECT_EQ(session.lastOccurrence, 2u);
    // The count now holds the value's length, 3, instead of the buffer's 32.
    EXPECT_EQ(std::string(buffer, count), session.value);
}

TEST(HostProtocol, WriteTextTakesTheExactCountWithZeroBytes) {
    FixedSession session;
    const char bytes[] = {'x', '\0', 'y', '\0'};
    // Here the count is the exact number of bytes, unlike a name's count: 3 takes the zero in the
    // middle and leaves out the last one.
    uint32_t count = 3;
    ASSERT_EQ(Call(session, QUIB_OP_WRITE_TEXT, Address(bytes), Address(&count)), 0u);
    EXPECT_EQ(session.received.at(0), std::string("x\0y", 3));
}

TEST(HostProtocol, ParameterAtGrowsBothCountsWhenEitherIsShort) {
    FixedSession session;
    session.name = std::string(40, 'n');
    session.value = "short";
    char nameBuffer[32], valueBuffer[32];
    // The marker shows whether the value was copied although the name did not fit.
    std::memset(valueBuffer, '#', sizeof valueBuffer);
    uint32_t nameCount = 32, valueCount = 32, index = 0;
    // The name needs 40 bytes and has 32, while the value would fit. Both counts still report the
    // lengths needed, so a module can size both buffers at once and repeat the call.
    ASSERT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER_AT, Address(nameBuffer), Address(&nameCount),
                   Address(valueBuffer), Address(&valueCount), Address(&index)),
              QUIB_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(nameCount, 40u);
    EXPECT_EQ(valueCount, 5u);
    // Both are copied or neither: the value's buffer is untouched although it was large enough.
    EXPECT_EQ(valueBuffer[0], '#');

    char bigName[40];
    nameCount = 40;
    // The refused call left 5 in this count, so the buffer's real capacity is stored again.
    valueCount = 32;
    ASSERT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER_AT, Address(bigName), Address(&nameCount), Address(valueBuffer),
                   Address(&valueCount), Address(&index)),
              0u);
    EXPECT_EQ(std::string(bigName, nameCount), session.name);
    EXPECT_EQ(std::string(valueBuffer, valueCount), "short");
}

TEST(HostProtocol, ResolveLocationNeedsRoomForATerminator) {
    struct Case {
        std::string path;
        uint32_t capacity;
        uint32_t status;
        uint32_t countAfter;
    } cases[] = {
        {"C:\\a", 5, 0, 4},
        {"C:\\ab", 5, QUIB_STATUS_BUFFER_TOO_SMALL, 6},
        {"C:\\ab", 6, 0, 5},
        {"", 1, 0, 0},
    };
    // This operation alone among those tested adds a terminator. "C:\ab" has 5 characters and
    // needs 6 bytes: capacity 5 is refused with count 6, and capacity 6 succeeds with count 5, the
    // terminator not counted.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " in " + std::to_string(c.capacity));
        FixedSession session;
        session.value = c.path;
        std::vector<char> buffer(c.capacity + 4, '#');
        // The same buffer carries the location in and the path out, so the input stands in it
        // before the call.
        std::memcpy(buffer.data(), "/x\0", 3); // what the module copied in
        uint32_t count = c.capacity;
        EXPECT_EQ(Call(session, QUIB_OP_RESOLVE_LOCATION, Address(buffer.data()), Address(&count)), c.status);
        EXPECT_EQ(count, c.countAfter);
        if (c.status == 0) {
            EXPECT_EQ(std::string(buffer.data(), count), c.path);
            EXPECT_EQ(buffer[count], '\0');
        } else {
            // A refusal must leave the location in place, because the module copies it into a
            // larger buffer for the second call.
            EXPECT_EQ(std::string(buffer.data(), 3), std::string("/x\0", 3));
        }
    }
}

TEST(HostProtocol, ResolveLocationRetryIsReadUpToTheTerminator) {
    FixedSession session;
    session.value = std::string(40, 'p');
    char first[] = "/x";
    // The length of "/x" plus its terminator, as for other input text.
    uint32_t count = 3;
    ASSERT_EQ(Call(session, QUIB_OP_RESOLVE_LOCATION, Address(first), Address(&count)), QUIB_STATUS_BUFFER_TOO_SMALL);
    // The 40 characters of the path and one for the terminator.
    ASSERT_EQ(count, 41u);
    std::vector<char> grown(41, 'g'); // the grown buffer is not initialised beyond the copy
    std::memcpy(grown.data(), "/x", 3);
    // On this call the count is the capacity, 41, and no longer the length of the location.
    // Reading by count would take the filler after "/x" as part of the name, so the text up to the
    // first zero is compared with the pending location.
    ASSERT_EQ(Call(session, QUIB_OP_RESOLVE_LOCATION, Address(grown.data()), Address(&count)), 0u);
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(std::string(grown.data(), count), session.value);
    // The retry is answered with what the first call resolved: the host walks it once.
    ASSERT_EQ(session.received.size(), 1u);
    EXPECT_EQ(session.received[0], "/x");

    // After a too-small answer, a call for another location is resolved anew.
    count = 3;
    // The buffer still holds "/x", since the refused call above did not write to it. This makes a
    // resolution pending again.
    ASSERT_EQ(Call(session, QUIB_OP_RESOLVE_LOCATION, Address(first), Address(&count)), QUIB_STATUS_BUFFER_TOO_SMALL);
    // A different answer from here on, so a reply taken from the pending resolution would show as
    // p instead of q.
    session.value = std::string(40, 'q');
    std::vector<char> other(41, 'g');
    std::memcpy(other.data(), "/y", 3);
    ASSERT_EQ(Call(session, QUIB_OP_RESOLVE_LOCATION, Address(other.data()), Address(&count)), 0u);
    EXPECT_EQ(std::string(other.data(), count), session.value);
    // One for the first pair of calls, one for the repeated "/x" and one for "/y".
    ASSERT_EQ(session.received.size(), 3u);
    EXPECT_EQ(session.received[2].compare(0, 3, std::string("/y\0", 3)), 0); // read by its count, as a first call

    // A zero byte inside a location (first call: count = length + 1) is passed on.
    char embedded[] = {'a', '\0', 'b', '\0'};
    // Three characters and the terminator. No short answer is pending now, so the count decides
    // and the inner zero does not end the text.
    count = 4;
    Call(session, QUIB_OP_RESOLVE_LOCATION, Address(embedded), Address(&count));
    EXPECT_EQ(session.received.back(), std::string("a\0b", 3));
}

TEST(HostProtocol, MalformedCallsAreRefusedWithoutTouchingTheHost) {
    FixedSession session;
    char buffer[8];
    // A count of 0 cannot describe valid input text, whose count includes the terminator; 4 is the
    // right one for "abc".
    uint32_t zero = 0, count = 8, textCount = 4;
    const char text[] = "abc";
    struct Case {
        const char *what;
        uint32_t operation;
        QUIBArgument a1, a2, a3, a4, a5;
        uint32_t status;
    } cases[] = {
        {"no count", QUIB_OP_GET_TAG_NAME, Address(buffer), 0, 0, 0, 0, florrim::host::kStatusBadArguments},
        {"input count 0", QUIB_OP_SET_ERROR_INFO, Address(text), Address(&zero), Address(text), Address(&textCount), 0,
         florrim::host::kStatusBadArguments},
        {"tag kind missing", QUIB_OP_REGISTER_TAG, Address(text), Address(&textCount), 0, 0, 0,
         florrim::host::kStatusBadArguments},
        {"unknown operation", QUIB_FOURCC('Q', 'x', 'x', 'x'), 0, 0, 0, 0, 0, florrim::host::kStatusUnknownOperation},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the second case the message's count is 0 while the suggestion is well formed, so one
        // bad argument is enough to refuse the whole call.
        EXPECT_EQ(Call(session, c.operation, c.a1, c.a2, c.a3, c.a4, c.a5), c.status);
    }
    // No input was handed on, not even the valid half of a call that also held a bad argument.
    EXPECT_TRUE(session.received.empty());
    // Without a session there is nothing to ask, so a null context is answered with a status
    // before it is used.
    EXPECT_EQ(HostSession::Callback(nullptr, QUIB_OP_GET_TAG_NAME, Address(buffer), Address(&count), 0, 0, 0),
              florrim::host::kStatusBadArguments);
}

// Accepts every registration but the version, so that a refused one shows it is not kept.
class RegisteringSession : public FixedSession {
protected:
    // The handler for the version is deliberately absent, so the base class answers it with
    // kStatusNoValue.
    uint32_t OnRegisterModuleName(std::string_view) override { return 0; }
    uint32_t OnRegisterModuleAuthor(std::string_view) override { return 0; }
    uint32_t OnRegisterVersionTracker(std::string_view) override { return 0; }
};

TEST(HostProtocol, TheSessionKeepsAcceptedRegistrationsOnly) {
    RegisteringSession session;
    struct Case {
        const char *what;
        uint32_t operation;
        const char *text;
        bool withKind;
        uint32_t status;
    } cases[] = {
        {"name", QUIB_OP_REGISTER_MODULE_NAME, "Florrim Module", false, 0},
        {"version, refused", QUIB_OP_REGISTER_MODULE_VERSION, "1.0", false, florrim::host::kStatusNoValue},
        {"author", QUIB_OP_REGISTER_MODULE_AUTHOR, "the author", false, 0},
        {"tracker", QUIB_OP_REGISTER_VERSION_TRACKER, "http://example.invalid/", false, 0},
        {"tag", QUIB_OP_REGISTER_TAG, "quibIncludeFile", true, 0},
        {"tag without its kind", QUIB_OP_REGISTER_TAG, "quibListFolder", false, florrim::host::kStatusBadArguments},
    };
    uint32_t kind = QUIB_TAG_KIND_CONTAINER;
    // All cases run against one session, since the point is what it has collected by the end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // strlen leaves out the terminator, which the count of input text must include.
        uint32_t count = static_cast<uint32_t>(std::strlen(c.text)) + 1;
        // The kind travels in the fifth argument by address; a 0 there makes the tag registration
        // malformed.
        EXPECT_EQ(Call(session, c.operation, Address(c.text), Address(&count), 0, 0, c.withKind ? Address(&kind) : 0),
                  c.status);
    }
    const florrim::host::ModuleRegistrations &kept = session.Registrations();
    EXPECT_EQ(kept.name, "Florrim Module");
    // The text was decoded but the handler refused it, so the session kept nothing.
    EXPECT_EQ(kept.version, "");
    EXPECT_EQ(kept.author, "the author");
    EXPECT_EQ(kept.versionTracker, "http://example.invalid/");
    // Asserted before the element is read. The tag sent without its kind was refused and adds no
    // entry.
    ASSERT_EQ(kept.tags.size(), 1u);
    EXPECT_EQ(kept.tags[0].name, "quibIncludeFile");
    EXPECT_EQ(kept.tags[0].kind, static_cast<uint32_t>(QUIB_TAG_KIND_CONTAINER));
}

TEST(HostProtocol, TheSessionKeepsTheParameterNamesAskedFor) {
    FixedSession session;
    session.name = "Sort";
    session.value = "name";
    const char asked[] = "fileLocation";
    // The name's count of 13 includes the terminator; zero serves the malformed call further down.
    uint32_t askedCount = sizeof asked, zero = 0, occurrence = 0, index = 0;
    // The one-byte buffer is passed with a capacity of 0, so it gives a valid address while the
    // four-byte answer cannot fit.
    char value[32], name[32], tiny[1];
    uint32_t valueCount = sizeof value, nameCount = sizeof name, tinyCount = 0;
    // Answered: kept.
    EXPECT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER, Address(asked), Address(&askedCount), Address(value),
                   Address(&valueCount), Address(&occurrence)),
              0u);
    // Asked with too small a buffer: still asked for, so kept.
    EXPECT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER, Address(asked), Address(&askedCount), Address(tiny),
                   Address(&tinyCount), Address(&occurrence)),
              QUIB_STATUS_BUFFER_TOO_SMALL);
    // Malformed (the name's count is 0): nothing was asked.
    EXPECT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER, Address(asked), Address(&zero), Address(value),
                   Address(&valueCount), Address(&occurrence)),
              florrim::host::kStatusBadArguments);
    // By index: the name it was answered with, also when the buffers were short.
    valueCount = sizeof value;
    // The module sends no name here; the session learns "Sort" from the answer.
    EXPECT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER_AT, Address(name), Address(&nameCount), Address(value),
                   Address(&valueCount), Address(&index)),
              0u);
    // Separate counts, since a refused call overwrites them with the lengths needed.
    uint32_t tinyName = 0, tinyValue = 0;
    EXPECT_EQ(Call(session, QUIB_OP_GET_TAG_PARAMETER_AT, Address(tiny), Address(&tinyName), Address(tiny),
                   Address(&tinyValue), Address(&index)),
              QUIB_STATUS_BUFFER_TOO_SMALL);
    // Four entries for five calls: the malformed one adds none. Names are kept in call order with
    // repeats, so a module's retry after a short buffer appears twice.
    EXPECT_EQ(session.AskedParameterNames(),
              (std::vector<std::string>{"fileLocation", "fileLocation", "Sort", "Sort"}));
}

TEST(HostProtocol, RequestRecordCarriesTheSessionAndItsFunctions) {
    FixedSession session;
    // The record points at the session itself, so the session must stay alive and in place for as
    // long as a module uses the record.
    QUIBRequest with = session.BuildRequest(QUIB_SELECTOR_TAG);
    EXPECT_EQ(with.hostContext, &session);
    EXPECT_EQ(with.selector, QUIB_SELECTOR_TAG);
    EXPECT_EQ(with.hostCallback, &HostSession::Callback);
    EXPECT_EQ(with.hostAllocate, &HostSession::HostAllocate);
    EXPECT_EQ(with.hostFree, &HostSession::HostFree);
    EXPECT_EQ(with.unused, 0u);
    // Passing false leaves both memory functions null together, so a module can test for them
    // before use. The other fields do not depend on this flag in what is checked here.
    QUIBRequest without = session.BuildRequest(QUIB_SELECTOR_INITIALISE, false);
    EXPECT_EQ(without.hostAllocate, nullptr);
    EXPECT_EQ(without.hostFree, nullptr);
}

} // namespace
