// Tests of quibModifyFile through the built module: append and write, the old file kept on failure, every report.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/holder_process.h"
#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// The common ending of kNotCreated, kNotOpened and kNotDeleted, which differ only in the message.
const char kCheckLocation[] = "Make sure the location is correct and try again.";
// Expected when there was no file to begin with: an empty location, or a new name that the file
// system refuses.
const Report kNotCreated{"The file could not be created due to an unknown error.", kCheckLocation};
// Expected when an append meets something that exists but will not open, such as a folder or a
// file held by another process.
const Report kNotOpened{"The file could not be opened due to an unknown error.", kCheckLocation};
const Report kAppendReadOnly{"The file could not be appended because it is locked (read-only).",
                             "Unlock the file and try again."};
// Writing replaces the old file, so its refusal speaks of deleting where the append's speaks of
// appending.
const Report kWriteReadOnly{"The existing file could not be deleted because it is locked (read-only).",
                            "Unlock the file and try again."};
const Report kNotDeleted{"The existing file could not be deleted due to an unknown error.", kCheckLocation};

// The caller passes the value already escaped, while the quotes around it stay plain. A mode of
// <b> is therefore given here as &lt;b&gt;.
Report InvalidMode(const std::string &escapedValue) {
    return {"The value \"" + escapedValue + "\" is an invalid mode value.",
            "Please set the \"mode\" parameter equal to a valid mode value."};
}

// No file is made beforehand; each test decides whether one exists and what it holds. Modify runs
// the tag with exactly the inputs given, and the tests then compare the code, the reports and the
// bytes on disk.
class ModifyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
        // Only a path so far; nothing is created under it here.
        file = scratch.Join("notes.txt");
    }

    // Runs the tag; a parameter or body left as nullopt is not given at all.
    uint32_t Modify(std::optional<std::string> mode, std::optional<std::string> location,
                    std::optional<std::string> body, std::optional<std::string> appendCRLF = std::nullopt) {
        host.ClearParameters();
        if (mode) host.SetParameter("mode", *mode);
        if (appendCRLF) host.SetParameter("appendCRLF", *appendCRLF);
        if (location) host.SetParameter("fileLocation", *location);
        // A missing body is a case of its own and not an empty string. It is set or cleared on
        // every call, so the body of an earlier call is never used again.
        if (body) {
            host.SetBody(*body);
        } else {
            host.ClearBody();
        }
        const uint32_t result = host.RunTag("quibModifyFile");
        // Placed here so that every run made through Modify is checked for it, failing runs
        // included.
        EXPECT_TRUE(host.Output().empty()) << "the tag never writes to the page";
        return result;
    }

    void ExpectReadOnlyRefused(const char *mode, const Report &report) {
        // The contents go in before the attribute is set, because Windows refuses to write to a
        // read-only file.
        ASSERT_TRUE(WriteFileBytes(file, "locked contents"));
        ASSERT_TRUE(SetReadOnly(file, true));
        EXPECT_EQ(Code(Modify(mode, file, "new")), "QGen");
        EXPECT_EQ(host.Reports(), std::vector<Report>{report});
        EXPECT_EQ(ReadFileBytes(file), "locked contents");
        // The refusal must not leave a temporary file beside the original either.
        EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{"notes.txt"});
    }

    RecordingHost host;
    ScratchFolder scratch;
    std::string file;
};

TEST_F(ModifyFileTest, AppendsAndWrites) {
    // The length is given because a string built from the literal alone would end at the first
    // zero byte. The seven bytes are a, zero, b, carriage return, line feed, c, zero.
    const std::string zeros("a\0b\r\nc\0", 7);
    // Leaving appendCRLF out means yes, so "line" appended to "old" gives "oldline\r\n". The line
    // ending does not depend on a body: a write with neither parameter nor body leaves just
    // "\r\n", and with "off" it leaves an empty file.
    struct Case {
        const char *mode;
        std::optional<std::string> appendCRLF, body, before; // before: nullopt = no file
        std::string after;
    } cases[] = {
        {"append", std::nullopt, "line", "old", "oldline\r\n"},
        {"APPEND", "false", "line", "old", "oldline"},
        {"Append", "yes", std::nullopt, "old", "old\r\n"},
        {"append", "no", std::nullopt, "old", "old"},
        {"append", "0", "line", "", "line"},
        {"append", std::nullopt, "line\n", "old", "oldline\n\r\n"}, // the body's own ending stays
        {"append", "false", zeros, "x", "x" + zeros},
        {"append", std::nullopt, "first", std::nullopt, "first\r\n"},
        {"write", std::nullopt, "new", "a much longer old content", "new\r\n"},
        {"Write", "FALSE", "new", "a much longer old content", "new"},
        {"WRITE", std::nullopt, std::nullopt, "old", "\r\n"},
        {"write", "off", std::nullopt, "old", ""},
        {"write", "false", zeros, "old", zeros},
        {"write", std::nullopt, "first", std::nullopt, "first\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " appendCRLF " + c.appendCRLF.value_or("(absent)") + " body " +
                     c.body.value_or("(none)") + " before " + c.before.value_or("(no file)"));
        // A new folder for each case makes "no file" true at the start and keeps the results of
        // other cases out of the listing below.
        ScratchFolder folder;
        const std::string path = folder.Join("notes.txt");
        if (c.before) {
            ASSERT_TRUE(WriteFileBytes(path, *c.before));
        }
        EXPECT_EQ(Code(Modify(c.mode, path, c.body, c.appendCRLF)), "0");
        EXPECT_TRUE(host.Reports().empty());
        EXPECT_EQ(ReadFileBytes(path), c.after);
        // No temporary file or anything else is left beside it.
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"notes.txt"});
    }
}

TEST_F(ModifyFileTest, MakesMissingFoldersOnTheWay) {
    for (const char *mode : {"append", "write"}) {
        SCOPED_TRACE(mode);
        ScratchFolder folder;
        // None of the folders a, b and c exists, so three levels have to be made before the file
        // can be.
        const std::string path = folder.Join("a\\b\\c\\new.txt");
        EXPECT_EQ(Code(Modify(mode, path, "text")), "0");
        EXPECT_TRUE(host.Reports().empty());
        EXPECT_EQ(ReadFileBytes(path), "text\r\n");
        EXPECT_EQ(NamesIn(folder.Join("a\\b\\c")), std::vector<std::string>{"new.txt"});
    }
}

TEST_F(ModifyFileTest, FetchesInOrderAndResolvesTheLocation) {
    // Every location resolves to the same file, so the body can land there only if the tag uses
    // the resolved path and not "/site/notes.txt".
    host.SetResolver([&](const std::string &) -> std::optional<std::string> { return file; });
    EXPECT_EQ(Code(Modify("write", "/site/notes.txt", "body")), "0");
    EXPECT_EQ(ReadFileBytes(file), "body\r\n");
    std::vector<std::string> steps;
    for (const Call &call : host.Calls()) {
        // A request answered with too small a buffer is asked again, so counting both answers
        // would list one step twice.
        if (call.status == QUIB_STATUS_BUFFER_TOO_SMALL) continue;
        if (call.operation == QUIB_OP_GET_TAG_PARAMETER) steps.push_back(call.firstInput);
        if (call.operation == QUIB_OP_GET_TAG_BODY) steps.push_back("(body)");
        if (call.operation == QUIB_OP_RESOLVE_LOCATION) steps.push_back("resolve " + call.firstInput);
    }
    // The body is fetched before the location, and resolving comes last. The test of missing
    // parameters below depends on this order too.
    EXPECT_EQ(steps,
              (std::vector<std::string>{"mode", "appendCRLF", "(body)", "fileLocation", "resolve /site/notes.txt"}));
}

TEST_F(ModifyFileTest, WriteRefusesAReadOnlyFileAndKeepsIt) { ExpectReadOnlyRefused("write", kWriteReadOnly); }

TEST_F(ModifyFileTest, AppendRefusesAReadOnlyFileAndKeepsIt) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Windows refuses to open a read-only file for writing; Wine lets root open it";
    }
    ExpectReadOnlyRefused("append", kAppendReadOnly);
}

TEST_F(ModifyFileTest, FailuresAreReportedAndChangeNothing) {
    const std::string folder = scratch.Join("folder");
    ASSERT_TRUE(MakeFolder(folder));
    // Must survive the attempt to write over its folder; the listing after the loop checks that it
    // is still there.
    ASSERT_TRUE(WriteFileBytes(scratch.Join("folder\\inside.txt"), "kept"));
    const std::string plain = scratch.Join("plain.txt");
    ASSERT_TRUE(WriteFileBytes(plain, "plain"));
    // All cases share one folder and one plain file, and nothing is restored between them, so each
    // case has to leave the disk as it found it. The refused name is 300 letters plus ".txt", 304
    // characters, which is beyond the 255 that common file systems allow.
    struct Case {
        const char *name;
        const char *mode;
        std::string location;
        const char *code;
        Report report;
    } cases[] = {
        {"append to a folder", "append", folder, "QUnk", kNotOpened},
        {"write over a folder", "write", folder, "QUnk", kNotDeleted},
        {"append with an empty location", "append", "", "QUnk", kNotCreated},
        {"write with an empty location", "write", "", "QUnk", kNotCreated},
        // A file where a folder of the path should be fails the kind check.
        {"append below a file", "append", plain + "\\x.txt", "QUnk", kThrownException},
        {"write below a file", "write", plain + "\\x.txt", "QUnk", kThrownException},
        // Nothing existed, so the failing last step is a file not made, not one not deleted.
        {"write to a name the file system refuses", "write", scratch.Join(std::string(300, 'n') + ".txt"), "QUnk",
         kNotCreated},
        {"append to a name the file system refuses", "append", scratch.Join(std::string(300, 'n') + ".txt"), "QUnk",
         kNotCreated},
        {"invalid mode", "replace", plain, "QIPV", InvalidMode("replace")},
        {"invalid mode with markup", "<b>\"a&b\"</b>", plain, "QIPV",
         InvalidMode("&lt;b&gt;&quot;a&amp;b&quot;&lt;/b&gt;")},
        {"invalid mode with an empty location", "delete", "", "QIPV", InvalidMode("delete")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Code(Modify(c.mode, c.location, "new")), c.code);
        EXPECT_EQ(host.Reports(), std::vector<Report>{c.report});
        // An empty location is never sent to the host.
        EXPECT_EQ(Answered(host, QUIB_OP_RESOLVE_LOCATION).size(), c.location.empty() ? 0u : 1u);
    }
    EXPECT_EQ(ReadFileBytes(plain), "plain");
    EXPECT_EQ(NamesIn(scratch.Path()), (std::vector<std::string>{"folder", "plain.txt"}));
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"inside.txt"});
}

// A file another process holds without sharing is refused after the wait, in
// the fixed words of a failed open, and is left as it was.
TEST_F(ModifyFileTest, AnAppendToAFileHeldOpenIsRefusedAndLeavesIt) {
    ASSERT_TRUE(WriteFileBytes(file, "old"));
    OtherProcess holder(scratch, file, "w", "none");
    ASSERT_EQ(holder.Answer(), "ok");
    EXPECT_EQ(Code(Modify("append", file, "new")), "QUnk");
    EXPECT_EQ(host.Reports(), std::vector<Report>{kNotOpened});
    holder.Release();
    EXPECT_EQ(ReadFileBytes(file), "old");
    // The same call now succeeds, which shows that the other process was the only cause of the
    // refusal. "old" plus "new" plus the line ending gives "oldnew\r\n".
    EXPECT_EQ(Code(Modify("append", file, "new")), "0");
    EXPECT_EQ(ReadFileBytes(file), "oldnew\r\n");
}

TEST_F(ModifyFileTest, MissingParametersAndRefusalsComeFirst) {
    ASSERT_TRUE(WriteFileBytes(file, "old"));
    EXPECT_EQ(Code(Modify(std::nullopt, file, "new")), "QMRP");
    EXPECT_EQ(host.Reports(), std::vector<Report>{MissingParameter("quibModifyFile", "mode")});
    // The mode is the first thing fetched, so the run ends before the body is asked for.
    EXPECT_TRUE(host.CallsOf(QUIB_OP_GET_TAG_BODY).empty());

    // The mode is judged only after the location is fetched and converted.
    EXPECT_EQ(Code(Modify("replace", std::nullopt, "new")), "QMRP");
    EXPECT_EQ(host.Reports(), std::vector<Report>{MissingParameter("quibModifyFile", "fileLocation")});

    // Stays in force for the rest of the test, so the checks that need a different answer come
    // before it. The invalid mode "replace" also answers QNAu here, since the refusal comes before
    // the mode is judged.
    host.RefuseLocations();
    for (const char *mode : {"append", "write", "replace"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Code(Modify(mode, file, "new")), "QNAu");
        EXPECT_TRUE(host.Reports().empty());
    }
    EXPECT_EQ(ReadFileBytes(file), "old");
}

TEST_F(ModifyFileTest, FailingAllocationsNeverCrashOrLeakOrDamage) {
    struct Case {
        const char *mode;
        std::string after;
    } cases[] = {
        {"write", "new body\r\n"},
        {"append", "old contentsnew body\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        host.ClearParameters();
        host.SetParameters({{"mode", c.mode}, {"appendCRLF", "yes"}, {"fileLocation", file}});
        host.SetBody("new body");
        // The old contents are put back by the first function, so an append starts from "old
        // contents" and does not grow with each run.
        SweepAllocationFailures(
            host, [&] { ASSERT_TRUE(WriteFileBytes(file, "old contents")); },
            [&] { return host.RunTag("quibModifyFile"); }, [&] { EXPECT_EQ(ReadFileBytes(file), c.after); },
            [&] {
                // A failed run has to leave the old text whole: neither cut short nor with part of
                // the new body added.
                EXPECT_EQ(ReadFileBytes(file), "old contents");
                EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{"notes.txt"});
            });
    }
}

} // namespace
} // namespace florrim::test
