// Tests of quibModifyFileSystem's opt-in parameters through the built module: nameConflict on copy and move, and
// copying a folder's tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/child_process.h"
#include "tests/support/holder_process.h"
#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using Names = std::vector<std::string>;
using Parameters = std::vector<std::pair<std::string, std::string>>;

// ExpectReport compares suggestions as whole strings, so this must match the module's wording to
// the last character.
const char kCheckTarget[] = "Make sure the target location is correct and try again.";

// Asks the disk itself rather than the module. A status that cannot be read counts as not
// read-only, so a test that expects false should also show that the file exists.
bool IsReadOnlyOnDisk(const std::string &path) {
    std::error_code error;
    const auto status = std::filesystem::status(NativeFromWindowsForm(path), error);
    return !error && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

// Removing a path that does not exist is no error for remove_all, so this returns true when there
// was nothing to delete. The allocation sweep relies on that when it clears destinations that may
// not have been made.
bool RemoveTree(const std::string &path) {
    std::error_code error;
    std::filesystem::remove_all(NativeFromWindowsForm(path), error);
    return !error;
}

// A failed query yields the library's minimum time instead of throwing, so two missing files would
// compare equal. Check that the files exist before comparing their times.
std::filesystem::file_time_type WrittenAt(const std::string &path) {
    std::error_code error;
    return std::filesystem::last_write_time(NativeFromWindowsForm(path), error);
}

// Each test starts with in\post.txt holding "new" and out\post.txt holding "old", so the contents
// alone tell which file ended up where. Tests run the tag through Modify, turn its status into
// text with Code, and then look at the host's record and at the disk.
class ModifyFileSystemConflictsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
        ASSERT_TRUE(MakeFolder(Path("in")));
        ASSERT_TRUE(MakeFolder(Path("out")));
        ASSERT_TRUE(WriteFileBytes(Path("in\\post.txt"), "new"));
        ASSERT_TRUE(WriteFileBytes(Path("out\\post.txt"), "old"));
    }

    std::string Path(const std::string &relative) const { return scratch.Join(relative); }

    // Clearing first keeps an option such as nameConflict from carrying over from an earlier call
    // in the same test. The three usual parameters are set before the extra ones, and the raw
    // status is returned.
    uint32_t Modify(const std::string &mode, const std::string &item, const std::string &target,
                    const Parameters &others = {}) {
        host.ClearParameters();
        host.SetParameter("mode", mode);
        host.SetParameter("itemLocation", item);
        host.SetParameter("targetLocation", target);
        for (const auto &p : others)
            host.SetParameter(p.first, p.second);
        return host.RunTag("quibModifyFileSystem");
    }

    // Compares the complete list, so a second report fails as surely as a missing one. Tests call
    // it after each of several runs, so it counts on Reports holding only what the latest run
    // said.
    void ExpectReport(const std::string &message, const std::string &suggestion) {
        EXPECT_EQ(host.Reports(), (std::vector<Report>{{message, suggestion}}));
    }

    RecordingHost host;
    ScratchFolder scratch;
};

// Onto an existing file: error is today's answer, skip changes nothing,
// overwrite replaces, makeUnique takes the first free name and says which.
TEST_F(ModifyFileSystemConflictsTest, PoliciesOnAnExistingFile) {
    // The policies are spelled in mixed case on purpose, since the value must match whatever its
    // case. outNames is in the order NamesIn has to give, where "post (2).txt" precedes "post.txt"
    // because a space sorts before a dot. sourceStays is false only for a move that really took
    // place.
    struct Case {
        std::string mode, policy;
        std::string code;
        Names outNames;
        std::string outPost;
        bool sourceStays;
    } cases[] = {
        {"copy", "error", "QNtF", {"post.txt"}, "old", true},
        {"copy", "skip", "0", {"post.txt"}, "old", true},
        {"copy", "Overwrite", "0", {"post.txt"}, "new", true},
        {"copy", "makeunique", "0", {"post (2).txt", "post.txt"}, "old", true},
        {"move", "ERROR", "QNtF", {"post.txt"}, "old", true},
        {"move", "skip", "0", {"post.txt"}, "old", true},
        {"move", "overwrite", "0", {"post.txt"}, "new", false},
        {"move", "makeUnique", "0", {"post (2).txt", "post.txt"}, "old", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode + " " + c.policy);
        // Both files are written anew each round, because the round before may have moved the
        // source away or overwritten the target.
        ASSERT_TRUE(WriteFileBytes(Path("in\\post.txt"), "new"));
        ASSERT_TRUE(WriteFileBytes(Path("out\\post.txt"), "old"));
        EXPECT_EQ(Code(Modify(c.mode, Path("in\\post.txt"), Path("out\\post.txt"), {{"nameConflict", c.policy}})),
                  c.code);
        // No temporary file is left beside the target.
        EXPECT_EQ(NamesIn(Path("out")), c.outNames);
        EXPECT_EQ(ReadFileBytes(Path("out\\post.txt")), c.outPost);
        EXPECT_EQ(PathExists(Path("in\\post.txt")), c.sourceStays);
        if (c.policy == "makeunique" || c.policy == "makeUnique") {
            EXPECT_EQ(ReadFileBytes(Path("out\\post (2).txt")), "new");
            EXPECT_EQ(host.PageVariable("modifyFileSystemResult"), "post (2).txt");
            // Without this the next round would still find the numbered file: the move with
            // "ERROR" expects only post.txt in the folder, and the last move would get "post
            // (3).txt" instead of "post (2).txt".
            ASSERT_TRUE(RemoveTree(Path("out\\post (2).txt")));
        } else {
            // Only makeUnique sets the variable. The move rounds run after a copy that did set it,
            // so this too counts on the host's record covering just the latest run.
            EXPECT_TRUE(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).empty());
        }
        // Skipping counts as success and is silent: code "0" with no report, although nothing was
        // copied or moved.
        EXPECT_EQ(host.Reports().size(), c.code == "0" ? 0u : 1u);
    }
}

TEST_F(ModifyFileSystemConflictsTest, MakeUniqueCountsOnAndNamesTheVariable) {
    struct Case {
        std::string existing; // made in out\ beforehand, with "(2)" ... as listed
        // Names already in use next to the target. With "p (2).txt" and "p (3).txt" there,
        // counting goes on to "p (4).txt".
        std::vector<std::string> taken;
        bool folder;
        // For a file the number goes before the last extension only, so "a.tar.gz" becomes "a.tar
        // (2).gz". A leading dot does not begin an extension, so ".profile" becomes ".profile
        // (2)". A folder's name is never split, so "d.x" becomes "d.x (2)".
        std::string expected;
    } cases[] = {
        {"a.tar.gz", {}, false, "a.tar (2).gz"},
        {"readme", {}, false, "readme (2)"},
        {".profile", {}, false, ".profile (2)"},
        {"p.txt", {"p (2).txt", "p (3).txt"}, false, "p (4).txt"},
        {"d.x", {}, true, "d.x (2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.existing);
        const std::string source = Path("in\\" + c.existing);
        if (c.folder) {
            ASSERT_TRUE(MakeFolder(source));
            // Read back under the new name below, this shows that the folder arrived with its
            // contents and was not just created empty.
            ASSERT_TRUE(WriteFileBytes(source + "\\inside", "i"));
            ASSERT_TRUE(MakeFolder(Path("out\\" + c.existing)));
        } else {
            ASSERT_TRUE(WriteFileBytes(source, "new"));
            ASSERT_TRUE(WriteFileBytes(Path("out\\" + c.existing), "old"));
        }
        for (const std::string &taken : c.taken)
            ASSERT_TRUE(WriteFileBytes(Path("out\\" + taken), "t"));
        EXPECT_EQ(Code(Modify(c.folder ? "move" : "copy", source, Path("out\\" + c.existing),
                              {{"nameConflict", "makeUnique"}, {"resultVariableName", "used"}})),
                  "0");
        // The variable named by resultVariableName receives the bare name, not the full path.
        EXPECT_EQ(host.PageVariable("used"), c.expected);
        EXPECT_TRUE(PathExists(Path("out\\" + c.expected)));
        if (c.folder) {
            EXPECT_EQ(ReadFileBytes(Path("out\\" + c.expected + "\\inside")), "i");
        }
    }
    // With no conflict the item goes where it was sent, and the variable says so too.
    EXPECT_EQ(Code(Modify("copy", Path("in\\post.txt"), Path("out\\fresh.txt"), {{"nameConflict", "makeUnique"}})),
              "0");
    // Modify cleared "used" from the loop and this call names no variable, so the result goes to
    // the default one.
    EXPECT_EQ(host.PageVariable("modifyFileSystemResult"), "fresh.txt");
    EXPECT_EQ(ReadFileBytes(Path("out\\fresh.txt")), "new");
}

TEST_F(ModifyFileSystemConflictsTest, OverwriteRefusesReadOnlyOpenAndFolders) {
    // One attribute serves both rounds, since neither mode may clear it or replace the file. The
    // copy and the move therefore start from the same state.
    ASSERT_TRUE(SetReadOnly(Path("out\\post.txt"), true));
    for (const char *mode : {"copy", "move"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Code(Modify(mode, Path("in\\post.txt"), Path("out\\post.txt"), {{"nameConflict", "overwrite"}})),
                  "QGen");
        // The first letter of the mode picks the verb: 'c' gives "copied", anything else gives
        // "moved".
        ExpectReport(std::string("The file could not be ") + (mode[0] == 'c' ? "copied" : "moved") +
                         " because the file at the destination is read-only.",
                     "Clear the read-only attribute of the file at the destination, or choose another target "
                     "location.");
        EXPECT_EQ(ReadFileBytes(Path("out\\post.txt")), "old");
        EXPECT_EQ(ReadFileBytes(Path("in\\post.txt")), "new");
        EXPECT_EQ(NamesIn(Path("out")), Names{"post.txt"});
    }
    // Cleared so that the refusals further down come from the folder rule and from the open file,
    // not from this attribute.
    ASSERT_TRUE(SetReadOnly(Path("out\\post.txt"), false));

    // A folder never replaces nor is replaced, nor are two folders merged.
    ASSERT_TRUE(MakeFolder(Path("in\\folder")));
    ASSERT_TRUE(MakeFolder(Path("out\\folder")));
    ASSERT_TRUE(MakeFolder(Path("out\\post-folder")));
    struct Case {
        // The three pairs are a folder onto a file, a file onto a folder, and a folder onto a
        // folder of the same name.
        std::string item, target;
    } folderCases[] = {
        {"in\\folder", "out\\post.txt"}, {"in\\post.txt", "out\\post-folder"}, {"in\\folder", "out\\folder"}};
    for (const char *mode : {"copy", "move"}) {
        for (const Case &c : folderCases) {
            SCOPED_TRACE(std::string(mode) + " " + c.item + " onto " + c.target);
            // Without recurse a folder copy would stop at "Only files can be copied." and never
            // reach the conflict, so recurse is given in every round. The moves get it as well and
            // must answer the same.
            EXPECT_EQ(
                Code(Modify(mode, Path(c.item), Path(c.target), {{"nameConflict", "overwrite"}, {"recurse", "yes"}})),
                "QGen");
            ExpectReport(std::string("The file or folder could not be ") + (mode[0] == 'c' ? "copied" : "moved") +
                             " because a folder is never overwritten, nor written over an item at the destination.",
                         "Choose another target location, or delete the item at the destination first.");
            EXPECT_EQ(ReadFileBytes(Path("out\\post.txt")), "old");
            EXPECT_EQ(NamesIn(Path("out\\folder")), Names{});
            EXPECT_TRUE(PathExists(Path(c.item)));
        }
    }

    // A target held open by another process is not replaced; nothing is left beside it.
    OtherProcess other(scratch, Path("out\\post.txt"), "r", "r");
    // The tag may run only once the other process says it holds the file; before that, the
    // overwrite could succeed.
    ASSERT_EQ(other.Answer(), "ok");
    for (const char *mode : {"copy", "move"}) {
        SCOPED_TRACE(std::string(mode) + " onto an open file");
        EXPECT_EQ(Code(Modify(mode, Path("in\\post.txt"), Path("out\\post.txt"), {{"nameConflict", "overwrite"}})),
                  "QUnk");
        ExpectReport(std::string("The file could not be ") + (mode[0] == 'c' ? "copied" : "moved") +
                         " because the file at the destination could not be replaced.",
                     "Make sure the file at the destination is not open and is on the same drive, and try again.");
        // The two folders made earlier in this test belong in the listing; any further name would
        // be a leftover of the failed replacement. "post-folder" comes before "post.txt" because a
        // hyphen sorts before a dot.
        EXPECT_EQ(NamesIn(Path("out")), (Names{"folder", "post-folder", "post.txt"}));
        EXPECT_EQ(ReadFileBytes(Path("in\\post.txt")), "new");
    }
    // Let go before the contents are read, so that the other process cannot affect the read.
    other.Release();
    EXPECT_EQ(ReadFileBytes(Path("out\\post.txt")), "old");
}

TEST_F(ModifyFileSystemConflictsTest, InvalidValuesAreReported) {
    struct Case {
        std::string mode;
        Parameters parameters;
        // escapedValue is the value as the report shows it, with markup escaped: "<i>" must appear
        // as "&lt;i&gt;". An empty nameConflict is an invalid value, not the same as leaving the
        // parameter out.
        std::string parameter, escapedValue;
    } cases[] = {
        {"copy", {{"nameConflict", "replace"}}, "nameConflict", "replace"},
        {"move", {{"nameConflict", ""}}, "nameConflict", ""},
        {"copy", {{"nameConflict", "<i>"}}, "nameConflict", "&lt;i&gt;"},
        {"copy", {{"recurse", "all"}}, "recurse", "all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode + " " + c.parameter + "=" + c.escapedValue);
        // The target exists, so a run under the default policy would answer QNtF. Getting QIPV
        // instead shows that the values are judged before the conflict is.
        EXPECT_EQ(Code(Modify(c.mode, Path("in\\post.txt"), Path("out\\post.txt"), c.parameters)), "QIPV");
        // The quotes around the value and the parameter name are themselves escaped in these
        // reports, so the expected text has to contain &quot; and not a plain quote.
        ExpectReport("The value &quot;" + c.escapedValue + "&quot; is an invalid " + c.parameter + " value.",
                     "Please set the &quot;" + c.parameter + "&quot; parameter to one of: " +
                         (c.parameter == "recurse" ? "yes, y, true, t, on, 1, no, n, false, f, off, 0"
                                                   : "error, skip, overwrite, makeUnique") +
                         ".");
        EXPECT_EQ(ReadFileBytes(Path("out\\post.txt")), "old");
        EXPECT_EQ(ReadFileBytes(Path("in\\post.txt")), "new");
    }
    // The other modes never ask for them, and move has no recurse.
    EXPECT_EQ(Code(Modify("move", Path("in\\post.txt"), Path("out\\moved.txt"), {{"recurse", "all"}})), "0");
    // Deletes the file that the move just above has made, so the two calls must stay in this
    // order.
    EXPECT_EQ(Code(Modify("delete", Path("out\\moved.txt"), Path("x"), {{"nameConflict", "replace"}})), "0");
}

// The tree, hidden entries included, with files' times and read-only attribute.
TEST_F(ModifyFileSystemConflictsTest, CopyRecurseCopiesTheTree) {
    for (const char *folder : {"tree", "tree\\sub", "tree\\sub\\deeper"})
        ASSERT_TRUE(MakeFolder(Path(folder)));
    // Holds nothing, so it reaches the copy only if folders are created for their own sake and not
    // merely on the way to a file.
    ASSERT_TRUE(MakeFolder(Path("tree\\empty")));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\top.txt"), "top"));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\.hidden"), "h"));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\sub\\deeper\\leaf.txt"), "leaf"));
    // A fixed time in the past, so a copy stamped with the moment of copying could not match it by
    // chance.
    ASSERT_TRUE(SetModificationTime(Path("tree\\top.txt"), {2002, 6, 21, 18, 13, 44}));
    // Set after the file is written, and on the deepest file, so the attribute has to be carried
    // through every level.
    ASSERT_TRUE(SetReadOnly(Path("tree\\sub\\deeper\\leaf.txt"), true));

    // Without recurse a folder is still refused as before.
    EXPECT_EQ(Code(Modify("copy", Path("tree"), Path("copy"))), "QUnk");
    ExpectReport("Only files can be copied.", "Make sure the item location is a file and not a folder.");
    EXPECT_FALSE(PathExists(Path("copy")));

    // The folder "made" does not exist yet, so the copy also has to create the missing parent of
    // its target.
    EXPECT_EQ(Code(Modify("copy", Path("tree"), Path("made\\copy"), {{"recurse", "yes"}})), "0");
    EXPECT_TRUE(host.Reports().empty());
    EXPECT_EQ(NamesIn(Path("made\\copy")), (Names{".hidden", "empty", "sub", "top.txt"}));
    EXPECT_EQ(NamesIn(Path("made\\copy\\empty")), Names{});
    EXPECT_EQ(ReadFileBytes(Path("made\\copy\\sub\\deeper\\leaf.txt")), "leaf");
    EXPECT_EQ(ReadFileBytes(Path("made\\copy\\.hidden")), "h");
    EXPECT_EQ(WrittenAt(Path("made\\copy\\top.txt")), WrittenAt(Path("tree\\top.txt")));
    EXPECT_TRUE(IsReadOnlyOnDisk(Path("made\\copy\\sub\\deeper\\leaf.txt")));
    // The attribute belongs to one file and must not spread to the others in the copy.
    EXPECT_FALSE(IsReadOnlyOnDisk(Path("made\\copy\\top.txt")));
    // Only this copy is cleared here. The source leaf stays read-only, so the makeUnique copy
    // below is made from a read-only file again, and both are cleared at the end of the test.
    ASSERT_TRUE(SetReadOnly(Path("made\\copy\\sub\\deeper\\leaf.txt"), false));

    // The target must not exist: each policy as for a file.
    EXPECT_EQ(Code(Modify("copy", Path("tree"), Path("made\\copy"), {{"recurse", "yes"}})), "QNtF");
    EXPECT_EQ(Code(Modify("copy", Path("tree"), Path("made\\copy"), {{"recurse", "yes"}, {"nameConflict", "skip"}})),
              "0");
    EXPECT_EQ(
        Code(Modify("copy", Path("tree"), Path("made\\copy"), {{"recurse", "yes"}, {"nameConflict", "makeUnique"}})),
        "0");
    EXPECT_EQ(host.PageVariable("modifyFileSystemResult"), "copy (2)");
    EXPECT_EQ(ReadFileBytes(Path("made\\copy (2)\\sub\\deeper\\leaf.txt")), "leaf");
    // Two names and no more: the refused copy and the skipped one added nothing, and makeUnique
    // added one numbered folder.
    EXPECT_EQ(NamesIn(Path("made")), (Names{"copy", "copy (2)"}));

    // Into itself: refused before anything is made.
    EXPECT_EQ(Code(Modify("copy", Path("tree"), Path("tree\\sub\\again"), {{"recurse", "yes"}})), "QGen");
    ExpectReport("The folder could not be copied because the target location is inside it.", kCheckTarget);
    // A copy into its own source could keep finding the folders it has just made, so not even the
    // first folder "again" may appear.
    EXPECT_EQ(NamesIn(Path("tree\\sub")), Names{"deeper"});
    // Read-only files would outlive the scratch folder under Wine.
    for (const char *copy : {"tree", "made\\copy (2)"}) {
        ASSERT_TRUE(SetReadOnly(Path(std::string(copy) + "\\sub\\deeper\\leaf.txt"), false));
    }
}

// A file that cannot be read (held open for writing by another process) fails
// the copy: what was copied before it is removed again, read-only copies too.
TEST_F(ModifyFileSystemConflictsTest, CopyRecurseLeavesNothingWhenAFileFails) {
    ASSERT_TRUE(MakeFolder(Path("tree")));
    ASSERT_TRUE(MakeFolder(Path("tree\\a")));
    ASSERT_TRUE(MakeFolder(Path("tree\\b")));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\a\\ro.txt"), "r"));
    // Its copy becomes read-only too, and Windows will not delete such a file until the attribute
    // is cleared. Cleaning up after the failure has to deal with that.
    ASSERT_TRUE(SetReadOnly(Path("tree\\a\\ro.txt"), true));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\b\\busy.txt"), "busy"));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\c.txt"), "c"));
    OtherProcess writer(scratch, Path("tree\\b\\busy.txt"), "w", "none");
    ASSERT_EQ(writer.Answer(), "ok");
    EXPECT_EQ(Code(Modify("copy", Path("tree"), Path("out\\copy"), {{"recurse", "yes"}})), "QUnk");
    ExpectReport("The folder could not be copied because &quot;b/busy.txt&quot; could not be copied; nothing was "
                 "left at the destination.",
                 "Make sure both the item location and target location are correct and try again.  Note that to "
                 "move to a different drive, you should copy the file or folder there and then delete the "
                 "original.");
    // The folder "copy" itself has to go as well, while the file that was in the target folder
    // beforehand stays.
    EXPECT_EQ(NamesIn(Path("out")), Names{"post.txt"});
    // The holder shares nothing, so the file can be read back only after it has let go.
    writer.Release();
    EXPECT_EQ(ReadFileBytes(Path("tree\\b\\busy.txt")), "busy");
    ASSERT_TRUE(SetReadOnly(Path("tree\\a\\ro.txt"), false));
}

TEST_F(ModifyFileSystemConflictsTest, CopyRecurseSkipsLinksAndCountsThem) {
    ASSERT_TRUE(MakeFolder(Path("tree")));
    ASSERT_TRUE(MakeFolder(Path("tree\\real")));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\real\\inside.txt"), "i"));
    // Lies outside the tree, so its contents could reach the copy only through a followed link.
    ASSERT_TRUE(WriteFileBytes(Path("outside.txt"), "o"));
    // Wine answers success to making a link without making one.
    if (!MakeSymbolicLink(Path("tree\\to-folder"), "real", true) || !PathExists(Path("tree\\to-folder")) ||
        !MakeSymbolicLink(Path("tree\\to-file"), "../outside.txt", false)) {
        GTEST_SKIP() << "no symbolic links can be made here (Wine answers success without making one)";
    }
    EXPECT_EQ(Code(Modify("copy", Path("tree"), Path("copy"), {{"recurse", "yes"}})), "0");
    // The two links are to-folder and to-file. The call still answers "0", so a report does not
    // always mean failure.
    ExpectReport("The folder was copied without the 2 links in it, which were skipped: links are never followed.",
                 "Copy what the links lead to separately if it is needed.");
    EXPECT_EQ(NamesIn(Path("copy")), Names{"real"});
    EXPECT_EQ(ReadFileBytes(Path("copy\\real\\inside.txt")), "i");
}

TEST_F(ModifyFileSystemConflictsTest, MemoryRunningOutAtAnyStep) {
    ASSERT_TRUE(MakeFolder(Path("tree")));
    ASSERT_TRUE(MakeFolder(Path("tree\\sub")));
    ASSERT_TRUE(WriteFileBytes(Path("tree\\sub\\f.txt"), "f"));
    // These sets go to the host directly and not through Modify, so each must be complete, mode
    // and locations included.
    const Parameters cases[] = {
        {{"mode", "copy"}, {"itemLocation", Path("tree")}, {"targetLocation", Path("copy")}, {"recurse", "yes"}},
        {{"mode", "copy"},
         {"itemLocation", Path("in\\post.txt")},
         {"targetLocation", Path("out\\post.txt")},
         {"nameConflict", "overwrite"}},
        {{"mode", "copy"},
         {"itemLocation", Path("in\\post.txt")},
         {"targetLocation", Path("out\\post.txt")},
         {"nameConflict", "makeUnique"}},
    };
    for (const Parameters &parameters : cases) {
        SCOPED_TRACE(parameters.back().first);
        // The four functions prepare the disk, run the tag, check a run that finished and check a
        // run that failed.
        SweepAllocationFailures(
            host,
            [&] {
                // Either destination may hold the result of an earlier run, so both are removed
                // and out\post.txt is written again. Otherwise makeUnique would count on to "(3)"
                // and the tree copy would meet an existing target.
                RemoveTree(Path("copy"));
                RemoveTree(Path("out"));
                ASSERT_TRUE(MakeFolder(Path("out")));
                ASSERT_TRUE(WriteFileBytes(Path("out\\post.txt"), "old"));
            },
            [&] {
                host.SetParameters(parameters);
                return host.RunTag("quibModifyFileSystem");
            },
            [&] {
                const Names out = NamesIn(Path("out"));
                // One check serves all three parameter sets: the tree copy and the overwrite leave
                // one name, makeUnique leaves two.
                EXPECT_TRUE(out == Names{"post.txt"} || out == (Names{"post (2).txt", "post.txt"}));
            },
            [&] {
                // A failed step leaves no copy and no temporary behind.
                EXPECT_FALSE(PathExists(Path("copy")));
                const Names out = NamesIn(Path("out"));
                // Both names are accepted after a failure too, so a makeUnique run may fail once
                // its copy is complete. A name of any other form would be a leftover.
                EXPECT_TRUE(out == Names{"post.txt"} || out == (Names{"post (2).txt", "post.txt"}));
            });
    }
}

} // namespace
} // namespace florrim::test
