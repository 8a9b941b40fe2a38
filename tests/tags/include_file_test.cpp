// Tests of quibIncludeFile through the built module: bytes included unchanged, files that cannot be opened, refusals,
// memory failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

const Report kNotOpened{"The file specified in the &quot;fileLocation&quot; could not be opened.",
                        "Make sure that the file exists."};

// Bytes of every value, in an order that repeats only every 251 bytes, so a
// block read twice or skipped shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term keeps blocks of a power of two from looking alike. At i = 4096, 4096 * 7 is
    // a multiple of 256 and gives 0 as at i = 0, but 4096 / 251 adds 16, so the second block
    // begins with 16 and the first with 0.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

// Include runs the tag once on the test's own host; the tests then read the output, reports and
// calls that the host recorded. SetUp picks the path in file but creates nothing there, so a test
// makes whatever file it needs. A fatal failure in SetUp keeps gtest from running the test body.
class IncludeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
        file = scratch.Join("page.txt");
    }

    // Clears first so that a verifyFileExistence of an earlier call cannot linger. No value leaves
    // the parameter out altogether, which is not the same as passing an empty one: the tag reports
    // an unopened file in the first case and stays silent in the second.
    uint32_t Include(const std::string &location, std::optional<std::string> verify = std::nullopt) {
        host.ClearParameters();
        host.SetParameter("fileLocation", location);
        if (verify) host.SetParameter("verifyFileExistence", *verify);
        return host.RunTag("quibIncludeFile");
    }

    RecordingHost host;
    ScratchFolder scratch;
    std::string file;
};

TEST_F(IncludeFileTest, PutsTheFileOnThePageByteForByte) {
    // Holds a tag of its own, an escaped ampersand and mixed line ends, so running, escaping or
    // newline translation of the contents would show as a difference.
    const std::string markup = "<quibIncludeFile fileLocation=\"other.txt\"> &amp; <b>\"bold\"</b>\r\n\n\r";
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"markup and tags", markup},
        {"zero bytes", std::string("\0a\0\0b\0", 6)},
        {"one block", Pattern(4096)},
        {"two blocks exactly", Pattern(8192)},
        {"a byte more than two blocks", Pattern(8193)},
        {"many blocks", Pattern(300000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(file, c.bytes)) << LastHelperError();
        EXPECT_EQ(Code(Include(file)), "0");
        EXPECT_TRUE(host.Output() == c.bytes) << "output of " << host.Output().size() << " bytes";
        EXPECT_TRUE(host.Reports().empty());
        // The page gets the whole text in one write, and an empty file no write at all.
        EXPECT_EQ(host.CallsOf(QUIB_OP_WRITE_TEXT).size(), c.bytes.empty() ? 0u : 1u);
        EXPECT_EQ(ReadFileBytes(file), c.bytes); // reading leaves the file alone
    }
}

TEST_F(IncludeFileTest, AsksForParametersThenTheLocationAsWritten) {
    ASSERT_TRUE(WriteFileBytes(file, "abc"));
    for (const char *location : {"docs/page.txt", ""}) {
        SCOPED_TRACE(std::string("location \"") + location + "\"");
        // Answers the scratch file whatever is asked, so the right output shows that the tag opens
        // the host's answer and not the location as written.
        host.SetResolver([&](const std::string &) -> std::optional<std::string> { return file; });
        EXPECT_EQ(Code(Include(location)), "0");
        EXPECT_EQ(host.Output(), "abc");
        // The empty location goes to the host too: only the host may judge it.
        const std::vector<Call> resolved = Answered(host, QUIB_OP_RESOLVE_LOCATION);
        ASSERT_EQ(resolved.size(), 1u);
        EXPECT_EQ(resolved[0].firstInput, location);
        std::vector<std::string> asked;
        for (const Call &call : Answered(host, QUIB_OP_GET_TAG_PARAMETER))
            asked.push_back(call.firstInput);
        EXPECT_EQ(asked, (std::vector<std::string>{"fileLocation", "verifyFileExistence"}));
    }
}

TEST_F(IncludeFileTest, AFileThatCannotBeOpenedIsReportedOnlyWhenVerified) {
    // A folder exists but cannot be included as a file, so it must be treated like a missing one.
    ASSERT_TRUE(MakeFolder(scratch.Join("folder")));
    struct Case {
        // An absent parameter counts as yes. Values that are no word for yes, such as 2 or an
        // empty text, count as no and are not refused.
        std::optional<std::string> verify;
        bool reported;
    } cases[] = {
        {std::nullopt, true}, {"yes", true},    {"TRUE", true}, {"On", true}, {"1", true},
        {"no", false},        {"false", false}, {"2", false},   {"", false},
    };
    for (const std::string &location :
         {scratch.Join("missing.txt"), scratch.Join("folder"), scratch.Join("missing\\deeper.txt")}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(location + " verify " + c.verify.value_or("(absent)"));
            const uint32_t result = Include(location, c.verify);
            EXPECT_TRUE(host.Output().empty());
            if (c.reported) {
                EXPECT_EQ(Code(result), "QIPV");
                EXPECT_EQ(host.Reports(), std::vector<Report>{kNotOpened});
            } else {
                EXPECT_EQ(Code(result), "0");
                EXPECT_TRUE(host.Reports().empty());
            }
        }
    }
    EXPECT_FALSE(PathExists(scratch.Join("missing.txt"))); // opening never creates
}

TEST_F(IncludeFileTest, RefusedLocationEndsTheTagSilently) {
    // Bytes are in place so that a read despite the refusal would reach the output. A refusal
    // stays silent even with verifyFileExistence absent, when an unopened file would be reported.
    ASSERT_TRUE(WriteFileBytes(file, "secret"));
    host.RefuseLocations();
    EXPECT_EQ(Code(Include(file)), "QNAu");
    EXPECT_TRUE(host.Output().empty());
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(IncludeFileTest, MissingLocationIsReportedWithTheTagNameAsWritten) {
    // Set directly because Include would supply a fileLocation; it stays set for both runs.
    host.SetParameter("verifyFileExistence", "yes");
    for (const char *tag : {"quibIncludeFile", "QUIBincludeFILE"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(Code(host.RunTag(tag)), "QMRP");
        EXPECT_EQ(host.Reports(), std::vector<Report>{MissingParameter(tag, "fileLocation")});
        EXPECT_TRUE(host.Output().empty());
        // A missing location ends the tag before the host is asked, unlike an empty one, which is
        // passed on.
        EXPECT_TRUE(Answered(host, QUIB_OP_RESOLVE_LOCATION).empty());
    }
}

// A file larger than any text cannot go on the page: the tag fails at once,
// before reading, as when memory runs out. Sparse, so it costs no disk.
TEST_F(IncludeFileTest, AFileTooLargeForATextFailsBeforeReading) {
    // 5000000000 does not fit in 32 bits: cut down to them it would be 705032704, a size that
    // could pass for an ordinary file.
    ASSERT_TRUE(MakeSparseFile(file, 5000000000ull)) << LastHelperError();
    EXPECT_EQ(Code(Include(file)), "QUnk");
    EXPECT_EQ(host.Reports(), std::vector<Report>{kThrownException});
    EXPECT_TRUE(host.Output().empty());
    EXPECT_EQ(host.Memory().blocksOutstanding, 0u);
}

TEST_F(IncludeFileTest, FailingAllocationsNeverCrashOrLeak) {
    const std::string bytes = Pattern(10000);
    ASSERT_TRUE(WriteFileBytes(file, bytes));
    host.SetParameters({{"fileLocation", file}, {"verifyFileExistence", "yes"}});
    // The parameters set above serve all the runs, so the first callback has nothing to prepare;
    // the last one compares the whole text, not just its size.
    const uint32_t runs = SweepAllocationFailures(
        host, [] {}, [&] { return host.RunTag("quibIncludeFile"); }, [&] { EXPECT_TRUE(host.Output() == bytes); });
    EXPECT_GT(runs, 3u);
}

} // namespace
} // namespace florrim::test
