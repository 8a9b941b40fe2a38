// Moving and copying: moves never replace unless told to, across file systems, and copies that keep what they copy.
#include <string>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Runs MoveFileA, MoveFileExA and CopyFileA on real scratch folders and judges each call by its
// result, its last error and what is on disk afterwards. Tests on this fixture start from the same
// small tree: two files, a folder with a file in it and an empty folder; the copy tests build
// their own. Where the error matters it is read straight after the failed call, before a helper
// can overwrite it. Contents are then read back, so that a call which reports a refusal but still
// changes something is caught. Steps within a test build on each other, so their order matters.
class Moves : public ::testing::Test {
protected:
    // Fatal assertions here keep the test body from running on a half-built tree. Each file holds
    // its own stem, "a" in a.txt for example, so a later read shows which file ended up under a
    // name. The folder has to be made before inner.txt can be written into it.
    void SetUp() override {
        ASSERT_TRUE(WriteFileBytes(scratch.Join("a.txt"), "a")) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(scratch.Join("b.txt"), "b")) << LastHelperError();
        ASSERT_TRUE(MakeFolder(scratch.Join("full"))) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(scratch.Join("full\\inner.txt"), "inner")) << LastHelperError();
        ASSERT_TRUE(MakeFolder(scratch.Join("empty"))) << LastHelperError();
    }
    // Returns a temporary string, so At(...).c_str() is good only until the end of the full
    // expression, which covers the call it is passed to. Keep the string itself if the pointer is
    // needed longer.
    std::string At(const char *name) const { return scratch.Join(name); }
    ScratchFolder scratch;
};

TEST_F(Moves, NeverReplaceWhatIsThere) {
    // Both names exist in every pair and each move must be refused, so the cases can share one
    // tree without disturbing each other.
    struct {
        const char *from;
        const char *to;
    } cases[] = {
        {"a.txt", "b.txt"},
        {"a.txt", "empty"},
        {"full", "empty"}, // rename() alone would replace an empty folder
        {"full", "b.txt"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.from) + " onto " + each.to);
        EXPECT_FALSE(MoveFileA(At(each.from).c_str(), At(each.to).c_str()));
        EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
        // Flags of 0 permit neither replacing nor copying, and the answer must match that of
        // MoveFileA.
        EXPECT_FALSE(MoveFileExA(At(each.from).c_str(), At(each.to).c_str(), 0));
        EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
    }
    EXPECT_EQ(ReadFileBytes(At("a.txt")), "a");
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "b");
    EXPECT_EQ(ReadFileBytes(At("full\\inner.txt")), "inner");
    EXPECT_TRUE(PathExists(At("empty")));
}

TEST_F(Moves, MoveFilesAndFoldersToNewNames) {
    EXPECT_TRUE(MoveFileA(At("a.txt").c_str(), At("c.txt").c_str())) << LastError();
    EXPECT_FALSE(PathExists(At("a.txt")));
    EXPECT_EQ(ReadFileBytes(At("c.txt")), "a");
    // The target has another parent folder, and the folder must arrive with its contents, which
    // inner.txt shows under the new path.
    EXPECT_TRUE(MoveFileA(At("full").c_str(), At("empty\\moved").c_str())) << LastError();
    EXPECT_FALSE(PathExists(At("full")));
    EXPECT_EQ(ReadFileBytes(At("empty\\moved\\inner.txt")), "inner");
    EXPECT_FALSE(MoveFileA(At("missing").c_str(), At("elsewhere").c_str()));
    EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Moves, ReplaceExistingReplacesAFileOnly) {
    EXPECT_TRUE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), MOVEFILE_REPLACE_EXISTING)) << LastError();
    EXPECT_FALSE(PathExists(At("a.txt")));
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "a");

    // By now b.txt holds "a" from the move above, which is why the later check expects "a" and not
    // "b".
    EXPECT_FALSE(MoveFileExA(At("b.txt").c_str(), At("empty").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExA(At("full").c_str(), At("empty").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "a");
    EXPECT_EQ(ReadFileBytes(At("full\\inner.txt")), "inner");
    EXPECT_TRUE(PathExists(At("empty")));
}

// What a replacing move does with each kind of source and target. A folder
// replaces a file (whatever the documentation says, Windows moves it), and is
// then an ordinary folder that can be removed; nothing replaces a folder.
TEST_F(Moves, ReplaceExistingByKindOfSourceAndTarget) {
    enum Kind { kFile, kEmptyFolder, kFullFolder };
    // Writes the entry's own name as the contents, so "from0" read at to0 proves that the source's
    // bytes arrived. For a full folder the && makes the folder first and writes "in" only if that
    // worked.
    auto make = [this](const std::string &name, Kind kind) {
        if (kind == kFile) return WriteFileBytes(At(name.c_str()), name);
        return MakeFolder(At(name.c_str())) &&
               (kind == kEmptyFolder || WriteFileBytes(At((name + "\\in").c_str()), name));
    };
    struct {
        const char *what;
        Kind from, to;
        long error; // 0: moved
    } cases[] = {
        {"file over file", kFile, kFile, 0},
        {"file over empty folder", kFile, kEmptyFolder, ERROR_ACCESS_DENIED},
        {"full folder over empty folder", kFullFolder, kEmptyFolder, ERROR_ACCESS_DENIED},
        {"empty folder over file", kEmptyFolder, kFile, 0},
        {"full folder over file", kFullFolder, kFile, 0},
    };
    int n = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        // Each case gets its own pair, from0 and to0, then from1 and to1, so what a refused case
        // leaves behind cannot be in the way of the next.
        const std::string from = "from" + std::to_string(n), to = "to" + std::to_string(n);
        ++n;
        ASSERT_TRUE(make(from, each.from) && make(to, each.to)) << LastHelperError();
        const BOOL moved = MoveFileExA(At(from.c_str()).c_str(), At(to.c_str()).c_str(), MOVEFILE_REPLACE_EXISTING);
        if (each.error != 0) {
            EXPECT_FALSE(moved);
            EXPECT_EQ(LastError(), each.error);
            EXPECT_TRUE(PathExists(At(from.c_str())));
            // Only the directory bit is compared, to show that the refused target is still the
            // kind it was made as.
            EXPECT_EQ(GetFileAttributesA(At(to.c_str()).c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                      each.to == kFile ? 0u : static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
            continue;
        }
        EXPECT_TRUE(moved) << LastError();
        EXPECT_FALSE(PathExists(At(from.c_str())));
        if (each.from == kFile) {
            EXPECT_EQ(ReadFileBytes(At(to.c_str())), from);
        } else {
            const DWORD attributes = GetFileAttributesA(At(to.c_str()).c_str());
            // INVALID_FILE_ATTRIBUTES has every bit set, so the directory check below would pass
            // for a missing path without this one.
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << LastError();
            EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            if (each.from == kFullFolder) {
                EXPECT_EQ(ReadFileBytes(At((to + "\\in").c_str())), from);
                // RemoveDirectoryA takes only an empty folder, so the file inside has to go first.
                EXPECT_TRUE(DeleteFileA(At((to + "\\in").c_str()).c_str())) << LastError();
            }
            EXPECT_TRUE(RemoveDirectoryA(At(to.c_str()).c_str())) << LastError();
            EXPECT_FALSE(PathExists(At(to.c_str())));
        }
    }
}

TEST_F(Moves, WriteThroughMovesAsAPlainMoveDoes) {
    const DWORD kReplaceThrough = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    EXPECT_TRUE(MoveFileExA(At("a.txt").c_str(), At("b.txt").c_str(), kReplaceThrough)) << LastError();
    EXPECT_FALSE(PathExists(At("a.txt")));
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "a");
    // The steps chain: b.txt, now holding "a", goes into full, and full then goes into empty with
    // inner.txt still inside.
    EXPECT_TRUE(MoveFileExA(At("b.txt").c_str(), At("full\\b.txt").c_str(), MOVEFILE_WRITE_THROUGH)) << LastError();
    EXPECT_EQ(ReadFileBytes(At("full\\b.txt")), "a");
    EXPECT_TRUE(MoveFileExA(At("full").c_str(), At("empty\\full").c_str(), MOVEFILE_WRITE_THROUGH)) << LastError();
    EXPECT_EQ(ReadFileBytes(At("empty\\full\\inner.txt")), "inner");
    // Refusals are the same as without it.
    ASSERT_TRUE(WriteFileBytes(At("c.txt"), "c")) << LastHelperError();
    EXPECT_FALSE(MoveFileExA(At("c.txt").c_str(), At("empty").c_str(), kReplaceThrough));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExA(At("missing").c_str(), At("d.txt").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadFileBytes(At("c.txt")), "c");
}

TEST_F(Moves, AcrossFileSystemsAFileMovesAndAFolderDoesNot) {
    // A rename cannot cross file systems, so a move to this folder has to copy the file and delete
    // the source. The test is skipped where no second file system is available.
    ScratchFolder other(ScratchFolder::Place::kOtherFileSystem);
    if (!other.IsReady()) GTEST_SKIP() << other.WhyNotReady();
    // A time long past tells a kept time from one stamped during the copy. It is read back before
    // the move, while the source still exists, through the same FindOne that later reads the
    // target.
    ASSERT_TRUE(SetModificationTime(At("a.txt"), {2002, 6, 21, 18, 13, 44})) << LastHelperError();
    FILETIME written = FindOne(At("a.txt")).ftLastWriteTime;

    std::string target = other.Join("a.txt");
    EXPECT_TRUE(MoveFileA(At("a.txt").c_str(), target.c_str())) << LastError();
    EXPECT_FALSE(PathExists(At("a.txt")));
    EXPECT_EQ(ReadFileBytes(target), "a");
    EXPECT_EQ(Ticks(FindOne(target).ftLastWriteTime), Ticks(written));
    // Nor onto a file that is there.
    ASSERT_TRUE(WriteFileBytes(other.Join("b.txt"), "there")) << LastHelperError();
    EXPECT_FALSE(MoveFileA(At("b.txt").c_str(), other.Join("b.txt").c_str()));
    EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFileBytes(other.Join("b.txt")), "there");
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "b");

    // Windows answers access denied here (its copy cannot open a folder); the
    // POSIX layer says what happened.
    EXPECT_FALSE(MoveFileA(At("full").c_str(), other.Join("full").c_str()));
    EXPECT_TRUE(LastError() == ERROR_NOT_SAME_DEVICE || LastError() == ERROR_ACCESS_DENIED) << LastError();
    // A refused folder move must leave the source whole and no part of it on the other side.
    EXPECT_EQ(ReadFileBytes(At("full\\inner.txt")), "inner");
    EXPECT_FALSE(PathExists(other.Join("full")));
    // Without leave to copy, a file stays too.
    EXPECT_FALSE(MoveFileExA(At("b.txt").c_str(), other.Join("c.txt").c_str(), 0));
    EXPECT_EQ(LastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(ReadFileBytes(At("b.txt")), "b");
}

TEST(Copies, FailIfExistsKeepsTimeAndReadOnlyAndRefusesATarget) {
    ScratchFolder scratch;
    std::string source = scratch.Join("source.txt");
    std::string copy = scratch.Join("copy.txt");
    ASSERT_TRUE(WriteFileBytes(source, "the contents")) << LastHelperError();
    ASSERT_TRUE(SetModificationTime(source, {2002, 6, 21, 18, 13, 44})) << LastHelperError();
    // Read-only comes last, since the contents have to be written while the file is still
    // writable.
    ASSERT_TRUE(SetReadOnly(source, true)) << LastHelperError();

    ASSERT_TRUE(CopyFileA(source.c_str(), copy.c_str(), TRUE)) << LastError();
    EXPECT_EQ(ReadFileBytes(copy), "the contents");
    WIN32_FIND_DATAA original = FindOne(source);
    WIN32_FIND_DATAA copied = FindOne(copy);
    EXPECT_EQ(Ticks(copied.ftLastWriteTime), Ticks(original.ftLastWriteTime));
    EXPECT_NE(copied.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);
    // "the contents" is 12 bytes long: 3, a space and 8.
    EXPECT_EQ(copied.nFileSizeLow, 12u);

    std::string existing = scratch.Join("existing.txt");
    ASSERT_TRUE(WriteFileBytes(existing, "stays")) << LastHelperError();
    // TRUE means fail if the target exists. A copy reports ERROR_FILE_EXISTS here, where the moves
    // above report ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CopyFileA(source.c_str(), existing.c_str(), TRUE));
    EXPECT_EQ(LastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFileBytes(existing), "stays");

    EXPECT_FALSE(CopyFileA(scratch.Join("missing.txt").c_str(), scratch.Join("x.txt").c_str(), TRUE));
    EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
    // The source exists and the target's folder does not, which gives path not found; a missing
    // source gives file not found.
    EXPECT_FALSE(CopyFileA(source.c_str(), scratch.Join("missing\\x.txt").c_str(), TRUE));
    EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(PathExists(scratch.Join("x.txt")));
}

TEST(Copies, WithoutFailIfExistsReplacesAWritableFile) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine run as root overwrites a read-only target with root's Unix rights; "
                        "Windows refuses it with access denied, as CopyFile documents";
    }
    ScratchFolder scratch;
    std::string source = scratch.Join("source.txt");
    std::string target = scratch.Join("target.txt");
    ASSERT_TRUE(WriteFileBytes(source, "new")) << LastHelperError();
    // The old contents are longer than the new, so a copy that overwrote without truncating would
    // leave "new contents" and fail the check.
    ASSERT_TRUE(WriteFileBytes(target, "old contents")) << LastHelperError();
    EXPECT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << LastError();
    EXPECT_EQ(ReadFileBytes(target), "new");
    ASSERT_TRUE(SetReadOnly(target, true)) << LastHelperError();
    // The source changes to "newer" so that "new" in the target afterwards proves the refused copy
    // wrote nothing.
    ASSERT_TRUE(WriteFileBytes(source, "newer")) << LastHelperError();
    EXPECT_FALSE(CopyFileA(source.c_str(), target.c_str(), FALSE));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFileBytes(target), "new");
}

} // namespace
} // namespace florrim::test
