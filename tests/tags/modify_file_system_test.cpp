// Tests of quibModifyFileSystem through the built module: the six modes on real folders, every report, refusals, memory
// failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Runs quibModifyFileSystem on a real scratch tree and checks three things: the answer code, the
// report, and what is on disk afterwards. SetUp builds the same small tree for each test, Modify
// hands over the parameters and runs the tag, and ExpectAnswer compares the result with the
// reports held by the host. Those reports belong to the latest run, so each answer has to be
// checked before the next Modify call. The later tests swap in a resolver of their own or make
// allocations fail, and then look at the tree again.
const char kCheckItem[] = "Make sure the item location is correct and try again.";
const char kCheckTarget[] = "Make sure the target location is correct and try again.";
// Reports are compared as whole texts, so the two spaces between the sentences matter and must
// stay.
const char kCheckBoth[] = "Make sure both the item location and target location are correct and try again.  "
                          "Note that to move to a different drive, you should copy the file or folder there and "
                          "then delete the original.";
// Each report pairs what went wrong with what to do about it, in that order.
const Report kFolderOverFile{"The requested folder cannot be created because the item already exists as a file.",
                             "Try again using a different item location."};
const Report kFileOverFolder{"The requested file cannot be created because the item already exists as a folder.",
                             "Try again using a different item location."};
const Report kFolderNotDeleted{"The folder could not be deleted due to an unknown error.", kCheckItem};
const Report kFileNotDeleted{"The file could not be deleted due to an unknown error.", kCheckItem};
const Report kRenameMissing{"The file or folder could not be renamed because it does not exist.", kCheckItem};
const Report kNotRenamed{"The file or folder could not be renamed due to an unknown error.", kCheckItem};
const Report kMoveMissing{"The file or folder could not be moved because it does not exist.", kCheckItem};
// The text speaks of a file even when a folder holds the target name: the "move onto a folder"
// case expects this same report.
const Report kMoveOntoItem{
    "The file or folder could not be moved because a file of the same name already exists at the destination.",
    kCheckTarget};
const Report kCopyMissing{"The file could not be copied because it does not exist.", kCheckItem};
const Report kCopyOntoItem{
    "The file could not be copied because a file of the same name already exists at the destination.", kCheckTarget};
const Report kOnlyFiles{"Only files can be copied.", "Make sure the item location is a file and not a folder."};

// The caller passes the value already escaped. The quotes around it are written as &quot; here,
// while the function of the same name in the quibModifyFile tests has plain ones, so the two are
// not interchangeable.
Report InvalidMode(const std::string &escapedValue) {
    return {"The value &quot;" + escapedValue + "&quot; is an invalid mode value.",
            "Please set the &quot;mode&quot; parameter equal to a valid mode value."};
}

using Names = std::vector<std::string>;

// GoogleTest makes a new fixture object for every test, so each starts with its own host and tree
// and may destroy what it likes.
class ModifyFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder or an initialised host.
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
        // a\x.txt, a\y.txt, b\ (empty), file.txt
        ASSERT_TRUE(MakeFolder(Path("a")));
        ASSERT_TRUE(MakeFolder(Path("b")));
        // The three files hold different contents, so a later read shows which of them ended up at
        // a path.
        ASSERT_TRUE(WriteFileBytes(Path("a\\x.txt"), "x contents"));
        ASSERT_TRUE(WriteFileBytes(Path("a\\y.txt"), "y contents"));
        ASSERT_TRUE(WriteFileBytes(Path("file.txt"), "file contents"));
    }

    std::string Path(const std::string &relative) const { return scratch.Join(relative); }

    // Runs the tag; a location left as nullopt is not given at all.
    uint32_t Modify(std::optional<std::string> mode, std::optional<std::string> item,
                    std::optional<std::string> target = std::nullopt) {
        // Without this, a target given to an earlier call would still be set for a call that
        // leaves it out.
        host.ClearParameters();
        if (mode) host.SetParameter("mode", *mode);
        // The check is for presence, not for content: an empty string is still handed over as a
        // parameter.
        if (item) host.SetParameter("itemLocation", *item);
        if (target) host.SetParameter("targetLocation", *target);
        const uint32_t result = host.RunTag("quibModifyFileSystem");
        // GoogleTest's fatal checks work only in functions that return void, so this has to be an
        // EXPECT.
        EXPECT_TRUE(host.Output().empty()) << "the tag never writes to the page";
        return result;
    }

    // What the tag answers and reports, checked in one go.
    void ExpectAnswer(uint32_t result, const std::string &code, std::optional<Report> report = std::nullopt) {
        EXPECT_EQ(Code(result), code);
        if (report) {
            EXPECT_EQ(host.Reports(), std::vector<Report>{*report});
        } else {
            // No report given means that none may have been made, not that reports are ignored. A
            // refused location relies on this: it answers QNAu and reports nothing.
            EXPECT_TRUE(host.Reports().empty());
        }
    }

    RecordingHost host;
    ScratchFolder scratch;
};

TEST_F(ModifyFileSystemTest, CreateFolderMakesEveryMissingFolder) {
    ExpectAnswer(Modify("createFolder", Path("n\\o\\p")), "0");
    // The empty listing shows that nothing was put into the innermost folder; the next check
    // settles that the folder itself is there.
    EXPECT_EQ(NamesIn(Path("n\\o\\p")), Names{});
    EXPECT_TRUE(PathExists(Path("n\\o\\p")));
    // Mode words are taken in any case, which is why the spelling varies from call to call.
    ExpectAnswer(Modify("CREATEFOLDER", Path("a")), "0"); // already there: nothing changes
    EXPECT_EQ(NamesIn(Path("a")), (Names{"x.txt", "y.txt"}));
    ExpectAnswer(Modify("CreateFolder", Path("file.txt")), "QGen", kFolderOverFile);
    EXPECT_EQ(ReadFileBytes(Path("file.txt")), "file contents");
    // A file where a folder of the path should be fails the kind check.
    ExpectAnswer(Modify("createFolder", Path("file.txt\\sub\\deeper")), "QUnk", kThrownException);
    EXPECT_EQ(ReadFileBytes(Path("file.txt")), "file contents");
}

TEST_F(ModifyFileSystemTest, CreateFileMakesAnEmptyFileAndItsFolders) {
    ExpectAnswer(Modify("createFile", Path("n\\o\\p\\new.txt")), "0");
    // ReadFileBytes gives an optional, so it equals "" only when the file was read and is empty,
    // not when it is missing.
    EXPECT_EQ(ReadFileBytes(Path("n\\o\\p\\new.txt")), "");
    ExpectAnswer(Modify("CreateFile", Path("a\\x.txt")), "0"); // already there: contents kept
    EXPECT_EQ(ReadFileBytes(Path("a\\x.txt")), "x contents");
    ExpectAnswer(Modify("createfile", Path("b")), "QGen", kFileOverFolder);
    EXPECT_TRUE(PathExists(Path("b")));
    ExpectAnswer(Modify("createFile", Path("file.txt\\new.txt")), "QUnk", kThrownException);
}

TEST_F(ModifyFileSystemTest, DeleteRemovesFilesAndWholeTrees) {
    ASSERT_TRUE(MakeFolder(Path("a\\inner")));
    ASSERT_TRUE(WriteFileBytes(Path("a\\inner\\deep.txt"), "deep"));
    // Deleting something that is not there counts as done, whereas rename, move and copy answer
    // QNtF for a missing item.
    ExpectAnswer(Modify("delete", Path("missing")), "0");
    ExpectAnswer(Modify("DELETE", Path("file.txt")), "0");
    ExpectAnswer(Modify("Delete", Path("a")), "0");
    EXPECT_EQ(NamesIn(scratch.Path()), Names{"b"});
}

TEST_F(ModifyFileSystemTest, DeleteStopsAtReadOnlyFiles) {
    ASSERT_TRUE(SetReadOnly(Path("a\\y.txt"), true));
    // A failed delete is not rolled back: x.txt goes, while y.txt and the folder around it stay.
    ExpectAnswer(Modify("delete", Path("a")), "QUnk", kFolderNotDeleted);
    EXPECT_EQ(NamesIn(Path("a")), Names{"y.txt"}); // the others are gone
    // The report follows the kind of item that was passed in. The same locked file gave the folder
    // report above and gives the file report here.
    ExpectAnswer(Modify("delete", Path("a\\y.txt")), "QUnk", kFileNotDeleted);
    EXPECT_EQ(ReadFileBytes(Path("a\\y.txt")), "y contents");
}

TEST_F(ModifyFileSystemTest, RenameKeepsTheItemInItsFolder) {
    // Whatever folder the target names, only its last piece is the new name.
    ExpectAnswer(Modify("rename", Path("a\\x.txt"), Path("b\\z.txt")), "0");
    EXPECT_EQ(NamesIn(Path("a")), (Names{"y.txt", "z.txt"}));
    EXPECT_EQ(NamesIn(Path("b")), Names{});
    EXPECT_EQ(ReadFileBytes(Path("a\\z.txt")), "x contents");
    // The folder "elsewhere" does not exist and is not made either: a becomes c in place, as the
    // listing below shows.
    ExpectAnswer(Modify("Rename", Path("a"), Path("elsewhere\\c")), "0");
    EXPECT_EQ(NamesIn(scratch.Path()), (Names{"b", "c", "file.txt"}));

    // These cases run on the tree that the renames above left, where a is now c and holds y.txt
    // and z.txt. "Name in use" clashes because z.txt is looked for beside the item, in c, although
    // the target names the scratch folder itself. "Empty name" ends in a backslash, so its last
    // piece is empty.
    struct Case {
        const char *name;
        std::string item, target;
        const char *code;
        Report report;
    } failures[] = {
        {"missing item", Path("missing.txt"), Path("new.txt"), "QNtF", kRenameMissing},
        {"name in use", Path("c\\y.txt"), Path("z.txt"), "QUnk", kNotRenamed},
        {"empty name", Path("c\\y.txt"), Path("b") + "\\", "QUnk", kNotRenamed},
    };
    for (const Case &c : failures) {
        // ExpectAnswer makes no fatal checks, so the loop goes on after a failure and this trace
        // tells which case it was.
        SCOPED_TRACE(c.name);
        ExpectAnswer(Modify("rename", c.item, c.target), c.code, c.report);
    }
    EXPECT_EQ(NamesIn(Path("c")), (Names{"y.txt", "z.txt"}));
    EXPECT_EQ(ReadFileBytes(Path("c\\y.txt")), "y contents");
}

TEST_F(ModifyFileSystemTest, MoveMakesTheTargetFolder) {
    ExpectAnswer(Modify("move", Path("a\\x.txt"), Path("n\\o\\moved.txt")), "0");
    EXPECT_EQ(ReadFileBytes(Path("n\\o\\moved.txt")), "x contents");
    EXPECT_EQ(NamesIn(Path("a")), Names{"y.txt"});
    // The target's folder b exists already, and a arrives in it with y.txt alone, since x.txt was
    // moved out above.
    ExpectAnswer(Modify("MOVE", Path("a"), Path("b\\a")), "0"); // folders move too
    EXPECT_EQ(NamesIn(Path("b\\a")), Names{"y.txt"});
    EXPECT_EQ(NamesIn(scratch.Path()), (Names{"b", "file.txt", "n"}));
}

TEST_F(ModifyFileSystemTest, CopyMakesTheTargetFolderAndKeepsTheSource) {
    ExpectAnswer(Modify("copy", Path("a\\x.txt"), Path("n\\o\\copied.txt")), "0");
    EXPECT_EQ(ReadFileBytes(Path("n\\o\\copied.txt")), "x contents");
    EXPECT_EQ(ReadFileBytes(Path("a\\x.txt")), "x contents");
    // A folder is refused, but only after the target's folder was made.
    ExpectAnswer(Modify("Copy", Path("a"), Path("p\\q\\a")), "QUnk", kOnlyFiles);
    EXPECT_EQ(NamesIn(Path("p\\q")), Names{});
    EXPECT_EQ(NamesIn(Path("a")), (Names{"x.txt", "y.txt"}));
}

TEST_F(ModifyFileSystemTest, MoveAndCopyNeverReplaceOrLoseAnything) {
    // All cases share one tree. That works because each must leave the three files and the empty b
    // as they were, which the loop checks after every case.
    struct Case {
        const char *name;
        const char *mode;
        std::string item, target;
        const char *code;
        Report report;
    } cases[] = {
        {"move missing item", "move", Path("missing.txt"), Path("b\\m.txt"), "QNtF", kMoveMissing},
        {"move onto a file", "move", Path("a\\x.txt"), Path("a\\y.txt"), "QNtF", kMoveOntoItem},
        {"move onto a folder", "move", Path("file.txt"), Path("b"), "QNtF", kMoveOntoItem},
        {"move below a file", "move", Path("a\\x.txt"), Path("file.txt\\x.txt"), "QUnk", kThrownException},
        {"move into its own tree", "move", Path("a"), Path("a\\inside\\a"), "QUnk",
         Report{"The file or folder could not be moved due to an unknown error.", kCheckBoth}},
        {"copy missing item", "copy", Path("missing.txt"), Path("b\\m.txt"), "QNtF", kCopyMissing},
        {"copy onto a file", "copy", Path("a\\x.txt"), Path("a\\y.txt"), "QNtF", kCopyOntoItem},
        {"copy onto a folder", "copy", Path("file.txt"), Path("b"), "QNtF", kCopyOntoItem},
        {"copy onto itself", "copy", Path("file.txt"), Path("file.txt"), "QNtF", kCopyOntoItem},
        {"copy below a file", "copy", Path("a\\x.txt"), Path("file.txt\\x.txt"), "QUnk", kThrownException},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QNtF is the answer both for a missing item and for a target that is taken, so only the
        // report tells the two apart.
        ExpectAnswer(Modify(c.mode, c.item, c.target), c.code, c.report);
        EXPECT_EQ(ReadFileBytes(Path("a\\x.txt")), "x contents");
        EXPECT_EQ(ReadFileBytes(Path("a\\y.txt")), "y contents");
        EXPECT_EQ(ReadFileBytes(Path("file.txt")), "file contents");
        EXPECT_EQ(NamesIn(Path("b")), Names{});
    }
    // The failed move into its own tree made the target's folder, which stays.
    EXPECT_EQ(NamesIn(Path("a")), (Names{"inside", "x.txt", "y.txt"}));
}

TEST_F(ModifyFileSystemTest, ParametersModesAndRefusals) {
    // A word that is none of the six needs a target before it is judged.
    ExpectAnswer(Modify("remove", Path("file.txt")), "QMRP",
                 MissingParameter("quibModifyFileSystem", "targetLocation"));
    // With both locations given the word itself is judged, and the answer changes from QMRP to
    // QIPV.
    ExpectAnswer(Modify("remove", Path("file.txt"), Path("b\\f.txt")), "QIPV", InvalidMode("remove"));
    // The value comes back escaped character by character: < and > become &lt; and &gt;, each
    // quote becomes &quot; and the ampersand becomes &amp;.
    ExpectAnswer(Modify("<i>\"&\"", Path("file.txt"), Path("b\\f.txt")), "QIPV",
                 InvalidMode("&lt;i&gt;&quot;&amp;&quot;"));
    ExpectAnswer(Modify(std::nullopt, Path("file.txt")), "QMRP", MissingParameter("quibModifyFileSystem", "mode"));
    ExpectAnswer(Modify("delete", std::nullopt), "QMRP", MissingParameter("quibModifyFileSystem", "itemLocation"));
    // These are the modes that need a target; createFolder, createFile and delete succeed without
    // one in the tests above.
    for (const char *mode : {"rename", "move", "copy"}) {
        SCOPED_TRACE(mode);
        ExpectAnswer(Modify(mode, Path("file.txt")), "QMRP",
                     MissingParameter("quibModifyFileSystem", "targetLocation"));
    }

    // Locations go to the host as written, the empty one included; a refusal of either ends the tag silently.
    host.SetResolver([&](const std::string &location) -> std::optional<std::string> {
        // An empty optional is how the resolver refuses a location.
        if (location == "refused") return std::nullopt;
        // The empty location leads to file.txt, which exists, so the createFile call below answers
        // 0 and changes nothing.
        return location.empty() ? Path("file.txt") : Path(location);
    });
    ExpectAnswer(Modify("createFile", ""), "0");
    // This one is fatal because the next line reads the first element.
    ASSERT_EQ(Answered(host, QUIB_OP_RESOLVE_LOCATION).size(), 1u);
    EXPECT_EQ(Answered(host, QUIB_OP_RESOLVE_LOCATION)[0].firstInput, "");
    ExpectAnswer(Modify("delete", "refused"), "QNAu");
    ExpectAnswer(Modify("copy", "file.txt", "refused"), "QNAu");
    // The refusal wins over the unknown mode: the answer is QNAu, not QIPV, so the target is
    // resolved before the word is judged.
    ExpectAnswer(Modify("remove", "file.txt", "refused"), "QNAu");
    ExpectAnswer(Modify("copy", "refused", "b\\f.txt"), "QNAu");
    EXPECT_EQ(Answered(host, QUIB_OP_RESOLVE_LOCATION).size(), 1u); // the target is not asked for then
    EXPECT_EQ(NamesIn(scratch.Path()), (Names{"a", "b", "file.txt"}));
    EXPECT_EQ(NamesIn(Path("b")), Names{});
}

TEST_F(ModifyFileSystemTest, FailingAllocationsNeverCrashOrLeak) {
    const char *modes[] = {"copy", "move", "delete"};
    // Copying each word into a std::string makes the comparisons with == below compare text; on
    // the plain pointers they would compare addresses.
    for (const std::string mode : modes) {
        SCOPED_TRACE(mode);
        // Every run gets a fresh tree of its own; the one before is removed.
        std::unique_ptr<ScratchFolder> tree;
        auto prepare = [&] {
            // The old tree goes first. The assignment alone would build the new one before
            // removing the old.
            tree.reset();
            tree = std::make_unique<ScratchFolder>();
            // A fatal check inside a lambda leaves only the lambda, not the test.
            ASSERT_TRUE(MakeFolder(tree->Join("a")));
            ASSERT_TRUE(WriteFileBytes(tree->Join("a\\x.txt"), "x contents"));
            host.ClearParameters();
            host.SetParameter("mode", mode);
            if (mode == "delete") {
                host.SetParameter("itemLocation", tree->Join("a"));
            } else {
                host.SetParameter("itemLocation", tree->Join("a\\x.txt"));
                // The folders n and o do not exist, so making them is also exposed to the failing
                // allocations.
                host.SetParameter("targetLocation", tree->Join("n\\o\\x.txt"));
            }
        };
        auto completed = [&] {
            if (mode == "delete") {
                EXPECT_FALSE(PathExists(tree->Join("a")));
            } else {
                EXPECT_EQ(ReadFileBytes(tree->Join("n\\o\\x.txt")), "x contents");
                // Both sides are true for a copy, which keeps its source, and both are false for a
                // move, which must not.
                EXPECT_EQ(PathExists(tree->Join("a\\x.txt")), mode == "copy");
            }
        };
        SweepAllocationFailures(
            host, prepare, [&] { return host.RunTag("quibModifyFileSystem"); }, completed);
    }
}

} // namespace
} // namespace florrim::test
