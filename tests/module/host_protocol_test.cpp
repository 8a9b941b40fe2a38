// The callback protocol as the host sees it: argument kinds, capacities, the single retry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

class HostProtocolTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked up here before the host is used.
        if (HasFatalFailure()) return;
        // Each test then runs with just the parameters it sets itself.
        host.ClearParameters();
    }

    ScratchFolder scratch;
};

// Follows one value through refusal, retry and the next fetch. The name is an input whose count
// includes the terminator, 12 letters + 1 = 13; the value's count is its bare length, 33.
TEST_F(HostProtocolTest, AParameterTooLongForThirtyTwoBytesIsAskedForOnceMore) {
    // A location of exactly 33 bytes, resolved to a real file.
    const std::string file = scratch.Join("long.txt");
    ASSERT_TRUE(WriteFileBytes(file, "long"));
    const std::string location(33, 'L');
    host.SetParameter("fileLocation", location);
    // The lambda holds file and location by reference; both live until the test ends, past the
    // last request.
    host.SetResolver([&](const std::string &asked) -> std::optional<std::string> {
        if (asked == location) return file;
        return std::nullopt;
    });
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_PARAMETER, 1);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(host.Output(), "long");

    const std::vector<Call> fetches = host.CallsOf(QUIB_OP_GET_TAG_PARAMETER);
    // Must be fatal, because the checks below index up to fetches[2].
    ASSERT_GE(fetches.size(), 3u);
    EXPECT_EQ(fetches[0].status, QUIB_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(fetches[0].secondCountIn, 32u);
    EXPECT_EQ(fetches[0].secondCountOut, 33u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(fetches[i].firstInput, "fileLocation");
        EXPECT_EQ(fetches[i].firstCountIn, 13u);
        EXPECT_TRUE(fetches[i].firstTerminated);
        // The recorded value is what the fifth argument points to; the check after it makes sure
        // that an address was passed and not a plain 0.
        EXPECT_EQ(fetches[i].a5Value, 0u) << "occurrence 0, by address";
        EXPECT_NE(fetches[i].args[4], 0u);
    }
    EXPECT_EQ(fetches[1].secondCountIn, 33u);
    EXPECT_EQ(fetches[1].status, 0u);
    EXPECT_EQ(fetches[1].firstValue, location);
    // The next fetch starts from 32 bytes again.
    EXPECT_EQ(fetches[2].firstInput, "verifyFileExistence");
    EXPECT_EQ(fetches[2].secondCountIn, 32u);
}

// The host does hold a value here, yet the outcome is the one for a missing parameter. The file is
// never created, as the request ends before it matters.
TEST_F(HostProtocolTest, TooSmallTwiceInARowIsAFailureWithoutAThirdCall) {
    host.SetParameter("fileLocation", scratch.Join("a.txt"));
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_PARAMETER, 2);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "QMRP");
    // The two QTPm in a row are the first fetch and its single retry; a third would show up in
    // this list.
    EXPECT_EQ(host.Operations(), "QTag QGPr QTPm QTPm QTag QTag QSEI");
    EXPECT_EQ(host.Reports().at(0), MissingParameter("quibIncludeFile", "fileLocation"));
}

TEST_F(HostProtocolTest, ATagNameIsAskedForAgainWithTheRoomItNeeds) {
    const std::string file = scratch.Join("a.txt");
    ASSERT_TRUE(WriteFileBytes(file, "a"));
    host.SetParameter("fileLocation", file);
    // The name would fit in 32 bytes, so the refusal has to be forced to see the retry.
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_NAME, 1);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(host.Output(), "a");
    const std::vector<Call> names = host.CallsOf(QUIB_OP_GET_TAG_NAME);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].firstCountIn, 32u);
    // quibIncludeFile has 15 letters: the count leaves out a terminator, and the retry offers
    // exactly that much.
    EXPECT_EQ(names[0].firstCountOut, 15u);
    EXPECT_EQ(names[1].firstCountIn, 15u);

    // Refused twice: no name, so no tag; nothing runs and nothing is written.
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_NAME, 2);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(host.Operations(), "QTag QTag QGPr");
    // A plain refusal differs from a buffer that is too small: it isn't retried, so QTag appears
    // once.
    host.Refuse(QUIB_OP_GET_TAG_NAME);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(host.Operations(), "QTag QGPr");
}

TEST_F(HostProtocolTest, ALocationIsCopiedAgainIntoTheGrownBuffer) {
    // The file name alone has 64 characters, so the resolved path can't fit in the buffer that
    // held the short location.
    const std::string file = scratch.Join(std::string(60, 'p') + ".txt");
    ASSERT_TRUE(WriteFileBytes(file, "resolved"));
    host.SetParameter("fileLocation", "short");
    host.SetResolver([&](const std::string &asked) -> std::optional<std::string> {
        if (asked == "short") return file;
        return std::nullopt;
    });
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(host.Output(), "resolved");

    const std::vector<Call> resolves = host.CallsOf(QUIB_OP_RESOLVE_LOCATION);
    ASSERT_EQ(resolves.size(), 2u);
    EXPECT_EQ(resolves[0].firstInput, "short");
    // One buffer serves as input and output: its first capacity is just the location with its
    // terminator, 5 + 1.
    EXPECT_EQ(resolves[0].firstCountIn, 6u);
    EXPECT_EQ(resolves[0].status, QUIB_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(resolves[0].firstCountOut, file.size() + 1);
    // The second call carries the location again, in a buffer of exactly the asked size.
    EXPECT_EQ(resolves[1].firstInput.substr(0, 5), "short");
    // firstInput covers the whole grown buffer, not just the text, so the location and its
    // terminator are checked separately.
    EXPECT_EQ(resolves[1].firstInput[5], '\0');
    EXPECT_EQ(resolves[1].firstCountIn, file.size() + 1);
    EXPECT_EQ(resolves[1].status, 0u);

    // Too small twice: the location stays unconverted and the tag is refused.
    host.AnswerBufferTooSmall(QUIB_OP_RESOLVE_LOCATION, 2);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "QNAu");
    // The recorded calls are those of the latest request alone, so this is 2 and not 4.
    EXPECT_EQ(host.CallsOf(QUIB_OP_RESOLVE_LOCATION).size(), 2u);
    EXPECT_TRUE(host.Output().empty());
}

TEST_F(HostProtocolTest, WrittenTextPassesEveryByteZerosIncluded) {
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty.
    const std::string bytes("\0a\0\0b\r\n\0", 8);
    const std::string file = scratch.Join("zeros.bin");
    ASSERT_TRUE(WriteFileBytes(file, bytes));
    host.SetParameter("fileLocation", file);
    EXPECT_EQ(Code(host.RunTag("quibIncludeFile")), "0");
    EXPECT_EQ(host.Output(), bytes);
    const std::vector<Call> writes = host.CallsOf(QUIB_OP_WRITE_TEXT);
    // A single write shows that the zero bytes don't split the text into pieces.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].firstCountIn, 8u) << "the exact count, no terminator";
    EXPECT_EQ(writes[0].args[2], 0u);
    EXPECT_EQ(writes[0].args[3], 0u);
    EXPECT_EQ(writes[0].args[4], 0u);
}

// The page path and the positional parameter fetch, through the tag that uses them.
TEST_F(HostProtocolTest, ThePagePathStartsAt256BytesAndIsAskedForOnceMore) {
    const std::string file = scratch.Join("page.txt");
    ASSERT_TRUE(WriteFileBytes(file, "page"));
    // No fileLocation is set, so the tag describes the page itself and has to ask for its path.
    host.SetParameter("info", "Exists");
    host.SetPagePath(file);
    EXPECT_EQ(Code(host.RunTag("quibGetFileInfo")), "0");
    EXPECT_EQ(host.Output(), "True");
    ASSERT_EQ(host.CallsOf(QUIB_OP_GET_PAGE_PATH).size(), 1u);
    EXPECT_EQ(host.CallsOf(QUIB_OP_GET_PAGE_PATH)[0].firstCountIn, 256u);

    host.AnswerBufferTooSmall(QUIB_OP_GET_PAGE_PATH, 1);
    EXPECT_EQ(Code(host.RunTag("quibGetFileInfo")), "0");
    EXPECT_EQ(host.Output(), "True");
    const std::vector<Call> fetches = host.CallsOf(QUIB_OP_GET_PAGE_PATH);
    ASSERT_EQ(fetches.size(), 2u);
    // The page path is counted without a terminator, unlike a resolved location, where the count
    // is the size + 1.
    EXPECT_EQ(fetches[0].firstCountOut, file.size());
    EXPECT_EQ(fetches[1].firstCountIn, file.size());

    // Here two refusals are no error for the tag: it still answers 0 and writes False, though the
    // file exists.
    host.AnswerBufferTooSmall(QUIB_OP_GET_PAGE_PATH, 2);
    EXPECT_EQ(Code(host.RunTag("quibGetFileInfo")), "0");
    EXPECT_EQ(host.Output(), "False") << "no path, nothing to describe";
    EXPECT_EQ(host.CallsOf(QUIB_OP_GET_PAGE_PATH).size(), 2u);
}

TEST_F(HostProtocolTest, BothBuffersOfAPositionalFetchGrowEachToItsOwnLength) {
    const std::string file = scratch.Join("dated.txt");
    ASSERT_TRUE(WriteFileBytes(file, "dated"));
    // Longer than the 32 bytes offered at first, while its name FORMAT is shorter, so the two
    // counts must move in opposite directions: 32 to 6 and 32 to 40.
    const std::string format(40, 'f');
    // Every other parameter fits in 32 bytes, so that only the first is asked for twice.
    host.SetParameters({{"FORMAT", format}, {"info", "lastModifiedDate"}, {"fileLocation", "d"}});
    host.SetResolver([&](const std::string &asked) -> std::optional<std::string> {
        if (asked == "d") return file;
        return std::nullopt;
    });
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_PARAMETER_AT, 1);
    EXPECT_EQ(Code(host.RunTag("quibGetFileInfo")), "0");
    EXPECT_NE(host.Output().find(" FORMAT=\"" + format + "\""), std::string::npos) << host.Output();

    const std::vector<Call> fetches = host.CallsOf(QUIB_OP_GET_TAG_PARAMETER_AT);
    // Fatal, since the loop below uses the same index for fetches and for the five expected
    // values.
    ASSERT_EQ(fetches.size(), 5u) << "index 0 twice, then 1, 2 and the one that ends the list";
    EXPECT_EQ(fetches[0].status, QUIB_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(fetches[0].firstCountIn, 32u);
    EXPECT_EQ(fetches[0].secondCountIn, 32u);
    EXPECT_EQ(fetches[0].firstCountOut, 6u);
    EXPECT_EQ(fetches[0].secondCountOut, 40u);
    EXPECT_EQ(fetches[1].firstCountIn, 6u);
    EXPECT_EQ(fetches[1].secondCountIn, 40u);
    // The retry repeats index 0. Index 3 lies past the three parameters, and its failure is how
    // the module learns that the list is over.
    const std::vector<uint32_t> indexes = {0, 0, 1, 2, 3};
    for (size_t i = 0; i < fetches.size(); ++i)
        EXPECT_EQ(fetches[i].a5Value, indexes[i]) << i;

    // Too small twice: the fetch fails and, as any failure, ends the list there.
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_PARAMETER_AT, 2);
    EXPECT_EQ(Code(host.RunTag("quibGetFileInfo")), "0");
    EXPECT_EQ(host.Output().find("FORMAT"), std::string::npos) << host.Output();
    // Both calls are for index 0. The later parameters aren't fetched by position, so FORMAT is
    // missing from the output while the tag still succeeds.
    EXPECT_EQ(host.CallsOf(QUIB_OP_GET_TAG_PARAMETER_AT).size(), 2u);
}

// The body fetch, through the one tag that reads a body.
class BodyTest : public HostProtocolTest {
protected:
    void SetUp() override {
        HostProtocolTest::SetUp();
        // The same check as in the base class, needed again because its early return doesn't stop
        // this function.
        if (HasFatalFailure()) return;
        // With appendCRLF at no, the tests can compare the file with the body byte for byte.
        host.SetParameters({{"mode", "write"}, {"appendCRLF", "no"}});
        host.SetParameter("fileLocation", file);
    }

    // The initialiser may use scratch because members of a base class are constructed before those
    // of the derived class.
    std::string file = scratch.Join("body.txt");
};

TEST_F(BodyTest, ALongBodyIsAskedForOnceMoreAndTooSmallTwiceGivesAnEmptyBody) {
    // Over the 63 bytes of the first buffer, so the retry has to grow to 70.
    const std::string body(70, 'b');
    host.SetBody(body);
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_BODY, 1);
    EXPECT_EQ(Code(host.RunTag("quibModifyFile")), "0");
    EXPECT_EQ(ReadFileBytes(file), body);
    const std::vector<Call> fetches = host.CallsOf(QUIB_OP_GET_TAG_BODY);
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[0].firstCountIn, 63u);
    EXPECT_EQ(fetches[0].firstCountOut, 70u);
    EXPECT_EQ(fetches[1].firstCountIn, 70u);

    // Without the forced answer a body of up to 63 bytes takes one call.
    host.SetBody(std::string(63, 'c'));
    EXPECT_EQ(Code(host.RunTag("quibModifyFile")), "0");
    EXPECT_EQ(host.CallsOf(QUIB_OP_GET_TAG_BODY).size(), 1u);
    EXPECT_EQ(ReadFileBytes(file), std::string(63, 'c'));

    host.SetBody(body);
    host.AnswerBufferTooSmall(QUIB_OP_GET_TAG_BODY, 2);
    EXPECT_EQ(Code(host.RunTag("quibModifyFile")), "0");
    EXPECT_EQ(host.CallsOf(QUIB_OP_GET_TAG_BODY).size(), 2u);
    // The previous run left 63 bytes in the file, so an empty file proves that the empty body was
    // really written over them and the tag wasn't skipped.
    EXPECT_EQ(ReadFileBytes(file), std::string());
}

} // namespace
} // namespace florrim::test
