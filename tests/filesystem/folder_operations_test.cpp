// Tests of the folder operations: Create, CreateNewFile, deleting trees (links never followed), List, Rename, MoveTo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "platform/win32api.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/scratch.h"

using florrim::filesystem::CreateNewFile;
using florrim::filesystem::ListPredicate;

namespace florrim::test {
namespace {

using Names = std::vector<std::string>;

// Wine answers success to making a link without making one; only a link that is there counts.
bool MadeLink(const std::string &link, const std::string &target, bool targetIsFolder) {
    return MakeSymbolicLink(link, target, targetIsFolder) && PathExists(link);
}

// googletest builds a new fixture object for each test, so the tests start with their own
// ScratchFolder. Many checks compare the whole listing of scratch.Path(), so a stray entry left
// there by a helper would break them.
class FolderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test works on
    // paths below a scratch folder that was not made.
    void SetUp() override { ASSERT_TRUE(scratch.IsReady()); }

    // Runs List on the folder and returns the paths as sorted strings. It passes no context to the
    // predicate; a test that needs one calls List itself. The path must not name a file, because
    // the constructor used here throws IsNotAFolder for one.
    std::vector<std::string> Listed(const std::string &path, ListPredicate predicate = nullptr) {
        QUIBArray<QUIBFileSystemItem> list;
        QUIBFolderSpecification(Q(path)).List(list, predicate);
        std::vector<std::string> paths;
        for (uint32_t i = 0; i < list.Count(); ++i)
            paths.push_back(S(list.At(i).Path()));
        // The order in which List gives the entries is not part of what is tested. Sorting goes by
        // bytes, so expected lists must be written that way: ".hidden" before "a.txt" before
        // "sub".
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    ScratchFolder scratch;
};

TEST_F(FolderTest, CreateMakesEveryMissingLevel) {
    // None of the three levels exists yet, so one call has to make a, then b in it, then c.
    const std::string deepest = scratch.Join("a\\b\\c");
    EXPECT_TRUE(QUIBFolderSpecification(Q(deepest)).Create());
    EXPECT_EQ(NamesIn(scratch.Path()), Names{"a"});
    EXPECT_EQ(NamesIn(scratch.Join("a")), Names{"b"});
    EXPECT_TRUE(QUIBFileSystemItem(Q(deepest)).IsAFolder());
    // A folder that exists already is not made by this call.
    EXPECT_FALSE(QUIBFolderSpecification(Q(deepest)).Create());
    // The trailing separator must not make the existing folder look like one still to be made.
    EXPECT_FALSE(QUIBFolderSpecification(Q(deepest + "\\")).Create());
    // Here a and b exist and only d is missing: existing upper levels are no obstacle, and the
    // answer is true because the last level was made.
    EXPECT_TRUE(QUIBFolderSpecification(Q(scratch.Join("a\\b\\d\\"))).Create());
    // An empty path is answered with false, not with an exception.
    EXPECT_FALSE(QUIBFolderSpecification().Create());
}

TEST_F(FolderTest, CreateBelowAFileThrows) {
    ASSERT_TRUE(WriteFileBytes(scratch.Join("f"), "x"));
    // The constructor and Create both stand inside the checked statement, so a throw from either
    // one satisfies it.
    EXPECT_THROW(QUIBFolderSpecification(Q(scratch.Join("f\\b\\c"))).Create(), QUIBFileSystemItem::IsNotAFolder);
    EXPECT_EQ(ReadFileBytes(scratch.Join("f")), "x");
}

TEST_F(FolderTest, CreateNewFile) {
    const std::string existing = scratch.Join("old.txt");
    ASSERT_TRUE(WriteFileBytes(existing, "keep me"));
    // An existing file gives false, and the next check shows that it was not emptied by the
    // attempt.
    EXPECT_FALSE(CreateNewFile(QUIBFileSpecification(Q(existing))));
    EXPECT_EQ(ReadFileBytes(existing), "keep me");

    // x, y and z are all missing, so the file can appear only if its folders are made first.
    const std::string deep = scratch.Join("x\\y\\z\\new.txt");
    EXPECT_TRUE(CreateNewFile(QUIBFileSpecification(Q(deep))));
    EXPECT_EQ(ReadFileBytes(deep), "");
    EXPECT_EQ(NamesIn(scratch.Join("x\\y\\z")), Names{"new.txt"});

    // old.txt is a file and cannot hold inner.txt. This is reported by an exception, while an
    // existing target or an empty path gives plain false.
    EXPECT_THROW(CreateNewFile(QUIBFileSpecification(Q(existing + "\\inner.txt"))), QUIBFileSystemItem::IsNotAFolder);
    EXPECT_FALSE(CreateNewFile(QUIBFileSpecification()));
}

// The tree mixes what a recursive delete has to handle: files at three levels, a name with a
// leading dot, an empty folder and a folder within a folder. Windows removes a folder only when it
// is empty, so the root can go only after everything below it.
TEST_F(FolderTest, DeleteRemovesAMixedTree) {
    const std::string root = scratch.Join("tree");
    ASSERT_TRUE(MakeFolder(root));
    ASSERT_TRUE(WriteFileBytes(root + "\\a.txt", "a"));
    ASSERT_TRUE(WriteFileBytes(root + "\\.hidden", "h"));
    ASSERT_TRUE(MakeFolder(root + "\\empty"));
    ASSERT_TRUE(MakeFolder(root + "\\full"));
    ASSERT_TRUE(WriteFileBytes(root + "\\full\\b.txt", "b"));
    ASSERT_TRUE(MakeFolder(root + "\\full\\deeper"));
    ASSERT_TRUE(WriteFileBytes(root + "\\full\\deeper\\c.txt", "c"));
    EXPECT_TRUE(QUIBFolderSpecification(Q(root)).Delete());
    EXPECT_FALSE(PathExists(root));

    // Given with a trailing separator, too.
    ASSERT_TRUE(MakeFolder(root));
    ASSERT_TRUE(WriteFileBytes(root + "\\a.txt", "a"));
    EXPECT_TRUE(QUIBFolderSpecification(Q(root + "\\")).Delete());
    EXPECT_FALSE(PathExists(root));

    EXPECT_FALSE(QUIBFolderSpecification(Q(root)).Delete()); // nothing to delete is not a deletion
}

TEST_F(FolderTest, DeleteWithAReadOnlyFileDeletesTheRestAndAnswersFalse) {
    const std::string root = scratch.Join("tree");
    ASSERT_TRUE(MakeFolder(root));
    // The refused name m.txt lies between the two others, so in a walk by name one file comes
    // before it and one after it. That z.txt is gone as well shows that the walk goes on after a
    // refusal in the same folder. Each file holds its own name as content.
    for (const char *name : {"a.txt", "m.txt", "z.txt"})
        ASSERT_TRUE(WriteFileBytes(root + "\\" + name, name));
    ASSERT_TRUE(SetReadOnly(root + "\\m.txt", true));
    EXPECT_FALSE(QUIBFolderSpecification(Q(root)).Delete());
    EXPECT_EQ(NamesIn(root), Names{"m.txt"});
    EXPECT_EQ(ReadFileBytes(root + "\\m.txt"), "m.txt");

    // A read-only file one level down stops the walk there; the folder stays.
    ASSERT_TRUE(SetReadOnly(root + "\\m.txt", false));
    ASSERT_TRUE(MakeFolder(root + "\\sub"));
    ASSERT_TRUE(WriteFileBytes(root + "\\sub\\ro.txt", "r"));
    ASSERT_TRUE(SetReadOnly(root + "\\sub\\ro.txt", true));
    // Only the file in sub is checked afterwards. Whether m.txt, writable again, was deleted
    // before the walk stopped is left open, since that depends on the order of the entries.
    EXPECT_FALSE(QUIBFolderSpecification(Q(root)).Delete());
    EXPECT_TRUE(PathExists(root + "\\sub\\ro.txt"));
}

TEST_F(FolderTest, DeleteRemovesLinksWithoutFollowingThem) {
    // The link targets lie beside the tree, not in it. If Delete followed a link, the loss would
    // show in outside or single.txt.
    const std::string outside = scratch.Join("outside");
    ASSERT_TRUE(MakeFolder(outside));
    ASSERT_TRUE(WriteFileBytes(outside + "\\precious.txt", "p"));
    ASSERT_TRUE(MakeFolder(outside + "\\inner"));
    ASSERT_TRUE(WriteFileBytes(outside + "\\inner\\deep.txt", "d"));
    ASSERT_TRUE(WriteFileBytes(scratch.Join("single.txt"), "s"));

    const std::string root = scratch.Join("tree");
    ASSERT_TRUE(MakeFolder(root));
    ASSERT_TRUE(WriteFileBytes(root + "\\own.txt", "o"));
    // The first link doubles as a probe: where it cannot be made the test is skipped, and once it
    // works the later links are required with ASSERT_TRUE.
    if (!MadeLink(root + "\\to-folder", outside, true)) {
        GTEST_SKIP() << "no symbolic links can be made here: " << LastHelperError();
    }
    ASSERT_TRUE(MadeLink(root + "\\to-file", scratch.Join("single.txt"), false));
    // The target does not exist, so MadeLink can hold here only if PathExists looks at the link
    // itself and not at what it leads to.
    ASSERT_TRUE(MadeLink(root + "\\dangling", scratch.Join("nowhere"), false));

    EXPECT_TRUE(QUIBFolderSpecification(Q(root)).Delete());
    EXPECT_FALSE(PathExists(root));
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its comma into two macro arguments.
    EXPECT_EQ(NamesIn(outside), (Names{"inner", "precious.txt"}));
    EXPECT_EQ(ReadFileBytes(outside + "\\inner\\deep.txt"), "d");
    EXPECT_EQ(ReadFileBytes(scratch.Join("single.txt")), "s");

    // A folder that is itself a link: the link goes, what it leads to stays.
    const std::string link = scratch.Join("link");
    ASSERT_TRUE(MadeLink(link, outside, true));
    EXPECT_TRUE(QUIBFolderSpecification(Q(link)).Delete());
    EXPECT_FALSE(PathExists(link));
    EXPECT_EQ(NamesIn(outside), (Names{"inner", "precious.txt"}));
}

TEST_F(FolderTest, ListGivesEveryEntryButTheDotOnes) {
    const std::string root = scratch.Join("list");
    ASSERT_TRUE(MakeFolder(root));
    // Windows reports "." and ".." even in an empty folder, so an empty result shows that both are
    // dropped.
    EXPECT_TRUE(Listed(root).empty());

    ASSERT_TRUE(WriteFileBytes(root + "\\a.txt", "a"));
    ASSERT_TRUE(WriteFileBytes(root + "\\.hidden", "h"));
    // On Windows the leading dot hides nothing, so the attribute is set too; List must give hidden
    // entries like others.
    SetFileAttributesA((root + "\\.hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(MakeFolder(root + "\\sub"));
    const Names expected = {root + "\\.hidden", root + "\\a.txt", root + "\\sub"};
    EXPECT_EQ(Listed(root), expected);
    // The separator given at the end is not doubled: the paths are the same as without it.
    EXPECT_EQ(Listed(root + "\\"), expected);
    // A path that is no folder lists nothing, not even the neighbours its text is a prefix of.
    ASSERT_TRUE(WriteFileBytes(root + "\\a.txt.bak", "b"));
    // The path is put in with SetPath because the constructor with a path would throw for a file,
    // and List would never be reached.
    QUIBFolderSpecification fileAsFolder;
    fileAsFolder.SetPath(Q(root + "\\a.txt"));
    QUIBArray<QUIBFileSystemItem> nothing;
    fileAsFolder.List(nothing);
    // No entry is named just "a", but a search for root\a* would match both a.txt and a.txt.bak.
    QUIBFolderSpecification(Q(root + "\\a")).List(nothing);
    QUIBFolderSpecification(Q(root + "\\missing\\")).List(nothing);
    EXPECT_EQ(nothing.Count(), 0u);
    // Removes the extra file again, since the counts below rely on exactly three entries in root.
    ASSERT_TRUE(QUIBFileSpecification(Q(root + "\\a.txt.bak")).Delete());

    // The items are appended to what the list holds already.
    QUIBArray<QUIBFileSystemItem> list;
    list.SetCount(1);
    list.At(0).SetPath(QUIBString("first"));
    QUIBFolderSpecification(Q(root)).List(list);
    // The one item put in before, plus .hidden, a.txt and sub.
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(S(list.At(0).Path()), "first");

    // A predicate sees the raw entry.
    auto filesOnly = [](const WIN32_FIND_DATAA &entry, void *) {
        // A true answer keeps the entry in the list, so sub drops out.
        return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    };
    EXPECT_EQ(Listed(root, filesOnly), (Names{root + "\\.hidden", root + "\\a.txt"}));
    int seen = 0;
    QUIBArray<QUIBFileSystemItem> none;
    // The predicate counts through the context pointer and then rejects the entry by answering
    // false. A count of 3 shows that the dot entries are not offered to it; with them it would be
    // 5.
    QUIBFolderSpecification(Q(root)).List(
        none, [](const WIN32_FIND_DATAA &, void *context) { return ++*static_cast<int *>(context), false; }, &seen);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(seen, 3);
}

TEST_F(FolderTest, ListOfManyEntriesKeepsEveryOne) {
    const std::string root = scratch.Join("many");
    ASSERT_TRUE(MakeFolder(root));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(WriteFileBytes(root + "\\f" + std::to_string(i), ""));
    const std::vector<std::string> paths = Listed(root);
    // The exact count together with the search for 300 different names rules out both lost and
    // repeated entries.
    ASSERT_EQ(paths.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        // The numbers are not padded, so text order is f0, f1, f10, f100. That is why the names
        // are searched for and not compared by index; Listed returns the sorted range that
        // binary_search needs.
        EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), root + "\\f" + std::to_string(i))) << i;
    }
}

TEST_F(FolderTest, Rename) {
    const std::string folder = scratch.Join("a");
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(WriteFileBytes(folder + "\\old.txt", "old"));
    EXPECT_TRUE(QUIBFileSystemItem(Q(folder + "\\old.txt")).Rename(QUIBString("new.txt")));
    EXPECT_EQ(NamesIn(folder), Names{"new.txt"});

    ASSERT_TRUE(WriteFileBytes(folder + "\\other.txt", "other"));
    // No refused case may change anything, so all of them start from the same two files and their
    // order does not matter.
    struct Case {
        std::string item, name;
    } refused[] = {
        {folder + "\\other.txt", "new.txt"},    // the name is in use: nothing is replaced
        {folder + "\\missing.txt", "x.txt"},    // nothing to rename
        {folder + "\\other.txt", ""},           // no name
        {folder + "\\other.txt", "..\\up.txt"}, // a name with a separator would move the file
        {folder + "\\other.txt", "../up.txt"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.item + " -> " + c.name);
        EXPECT_FALSE(QUIBFileSystemItem(Q(c.item)).Rename(Q(c.name)));
        EXPECT_EQ(NamesIn(folder), (Names{"new.txt", "other.txt"}));
        EXPECT_EQ(NamesIn(scratch.Path()), Names{"a"});
    }
    EXPECT_EQ(ReadFileBytes(folder + "\\new.txt"), "old");

    // A folder is renamed by the same call, here while it still holds files.
    EXPECT_TRUE(QUIBFileSystemItem(Q(folder)).Rename(QUIBString("b")));
    EXPECT_EQ(NamesIn(scratch.Path()), Names{"b"});
}

TEST_F(FolderTest, MoveTo) {
    ASSERT_TRUE(WriteFileBytes(scratch.Join("item.txt"), "item"));
    ASSERT_TRUE(WriteFileBytes(scratch.Join("taken.txt"), "taken"));
    ASSERT_TRUE(MakeFolder(scratch.Join("dest")));
    // As the cases must leave the folder as it was, one expected listing serves for all of them.
    // It would also show a folder "nowhere" made along the way.
    struct Case {
        std::string item, target;
    } refused[] = {
        {scratch.Join("item.txt"), scratch.Join("taken.txt")},         // the target exists
        {scratch.Join("item.txt"), scratch.Join("dest")},              // the target exists as a folder
        {scratch.Join("item.txt"), scratch.Join("nowhere\\item.txt")}, // its folder is not made
        {scratch.Join("missing.txt"), scratch.Join("dest\\m.txt")},    // nothing to move
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.item + " -> " + c.target);
        EXPECT_FALSE(QUIBFileSystemItem(Q(c.item)).MoveTo(QUIBFileSystemItem(Q(c.target))));
        EXPECT_EQ(NamesIn(scratch.Path()), (Names{"dest", "item.txt", "taken.txt"}));
        EXPECT_EQ(ReadFileBytes(scratch.Join("taken.txt")), "taken");
    }
    EXPECT_TRUE(
        QUIBFileSystemItem(Q(scratch.Join("item.txt"))).MoveTo(QUIBFileSystemItem(Q(scratch.Join("dest\\moved.txt")))));
    EXPECT_EQ(ReadFileBytes(scratch.Join("dest\\moved.txt")), "item");
    // The folder is moved with moved.txt still in it; a new name in the same parent is enough for
    // a move.
    EXPECT_TRUE(QUIBFileSystemItem(Q(scratch.Join("dest"))).MoveTo(QUIBFileSystemItem(Q(scratch.Join("dest2")))));
    EXPECT_EQ(NamesIn(scratch.Path()), (Names{"dest2", "taken.txt"}));
    // The target's folder text naming a file makes the QUIBFolderSpecification throw.
    EXPECT_THROW(
        QUIBFileSystemItem(Q(scratch.Join("dest2"))).MoveTo(QUIBFileSystemItem(Q(scratch.Join("taken.txt\\x")))),
        QUIBFileSystemItem::IsNotAFolder);
}

} // namespace
} // namespace florrim::test
