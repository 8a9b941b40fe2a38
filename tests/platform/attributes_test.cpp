// Attributes: read-only files, symbolic links, path forms and the errors for missing items.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Also as root, who may write any file: the attribute is what refuses.
TEST(ReadOnly, RefusesDeletionButMayBeMoved) {
    ScratchFolder scratch;
    std::string file = scratch.Join("locked.txt");
    std::string moved = scratch.Join("moved.txt");
    // The contents must be written before the attribute is set, since a read-only file refuses
    // writing.
    ASSERT_TRUE(WriteFileBytes(file, "keep me")) << LastHelperError();
    ASSERT_TRUE(SetReadOnly(file, true)) << LastHelperError();
    EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    // The attribute blocks changes, not reading.
    Handle reader = OpenHandle(file, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_TRUE(reader.valid()) << LastError();
    // The handle does not share deletion, so leaving it open would make the move below fail for a
    // reason unrelated to the attribute.
    reader.Close();

    EXPECT_TRUE(MoveFileA(file.c_str(), moved.c_str())) << LastError();
    EXPECT_FALSE(PathExists(file));
    EXPECT_EQ(ReadFileBytes(moved), "keep me");
    // The attribute belongs to the file and not to its name, so it moves along.
    EXPECT_NE(GetFileAttributesA(moved.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so setting it clears read-only. The
    // deletion that was refused above then succeeds.
    ASSERT_TRUE(SetFileAttributesA(moved.c_str(), FILE_ATTRIBUTE_NORMAL)) << LastError();
    EXPECT_EQ(GetFileAttributesA(moved.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(DeleteFileA(moved.c_str())) << LastError();
}

TEST(ReadOnly, RefusesWritingAndBeingReplaced) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine run as root writes a read-only file with root's Unix rights; "
                        "Windows refuses write access to it";
    }
    ScratchFolder scratch;
    std::string file = scratch.Join("locked.txt");
    ASSERT_TRUE(WriteFileBytes(file, "keep me")) << LastHelperError();
    ASSERT_TRUE(SetReadOnly(file, true)) << LastHelperError();
    // CREATE_NEW is left out because it fails on any existing file, read-only or not, and would
    // say nothing about the attribute.
    for (DWORD disposition : {static_cast<DWORD>(OPEN_EXISTING), static_cast<DWORD>(OPEN_ALWAYS),
                              static_cast<DWORD>(CREATE_ALWAYS), static_cast<DWORD>(TRUNCATE_EXISTING)}) {
        SCOPED_TRACE("disposition " + std::to_string(disposition));
        Handle writer = OpenHandle(file, GENERIC_WRITE, 0, disposition);
        EXPECT_FALSE(writer.valid());
        EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    }
    std::string other = scratch.Join("other.txt");
    ASSERT_TRUE(WriteFileBytes(other, "other")) << LastHelperError();
    // Even with MOVEFILE_REPLACE_EXISTING the read-only target wins. Both files are read
    // afterwards, because a refused move must neither lose the source nor touch the target.
    EXPECT_FALSE(MoveFileExA(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFileBytes(file), "keep me");
    EXPECT_EQ(ReadFileBytes(other), "other");
}

TEST(ReadOnly, SetFileAttributesSetsIt) {
    ScratchFolder scratch;
    std::string file = scratch.Join("file.txt");
    ASSERT_TRUE(WriteFileBytes(file, "x")) << LastHelperError();
    // The attribute is set through the API here and cleared through the helper below, which shows
    // that both work on the same state.
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY)) << LastError();
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(SetReadOnly(file, false)) << LastHelperError();
    EXPECT_TRUE(DeleteFileA(file.c_str())) << LastError();
}

// Builds a folder with a file in it, a plain file and a link to each. A skip in SetUp also keeps
// the test body from running, so the tests may rely on both links being there.
class Links : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunningUnderWine()) {
            GTEST_SKIP() << "Wine's symbolic links are incomplete: a search reports no reparse "
                            "point, a link to a file carries the folder attribute, and removing "
                            "a link fails";
        }
        ASSERT_TRUE(MakeFolder(scratch.Join("folder"))) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(scratch.Join("folder\\inner.txt"), "inner")) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(scratch.Join("file.txt"), "file")) << LastHelperError();
        // The targets are given relative to the scratch folder, and the last argument says whether
        // the link leads to a folder. Making links can need a privilege on Windows, so a failure
        // here skips the test instead of failing it.
        if (!MakeSymbolicLink(scratch.Join("folder-link"), "folder", true) ||
            !MakeSymbolicLink(scratch.Join("file-link"), "file.txt", false)) {
            GTEST_SKIP() << "symbolic links cannot be made here: " << LastHelperError();
        }
    }
    ScratchFolder scratch;
};

TEST_F(Links, ReportedAsReparsePoints) {
    // Only these two bits are compared; others, such as the archive bit, may vary without breaking
    // the test.
    const DWORD kKinds = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    // A link to a folder carries both bits, a link to a file only the reparse bit. Attributes
    // describe the link itself and not what it leads to.
    EXPECT_EQ(GetFileAttributesA(scratch.Join("folder-link").c_str()) & kKinds, kKinds);
    EXPECT_EQ(GetFileAttributesA(scratch.Join("file-link").c_str()) & kKinds,
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    // A search must report the same bits as the direct query.
    EXPECT_EQ(FindOne(scratch.Join("folder-link")).dwFileAttributes & kKinds, kKinds);
    EXPECT_EQ(FindOne(scratch.Join("file-link")).dwFileAttributes & kKinds,
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    // What they lead to is plain.
    EXPECT_EQ(GetFileAttributesA(scratch.Join("folder").c_str()) & kKinds,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA(scratch.Join("file.txt").c_str()) & kKinds, 0u);
}

TEST_F(Links, RemovingALinkLeavesWhatItLeadsTo) {
    // The call has to fit the kind of link: RemoveDirectoryA for one to a folder, DeleteFileA for
    // one to a file. The folder still holds inner.txt, so success shows that the link was removed
    // and not its target.
    EXPECT_TRUE(RemoveDirectoryA(scratch.Join("folder-link").c_str())) << LastError();
    EXPECT_TRUE(DeleteFileA(scratch.Join("file-link").c_str())) << LastError();
    EXPECT_FALSE(PathExists(scratch.Join("folder-link")));
    EXPECT_FALSE(PathExists(scratch.Join("file-link")));
    EXPECT_EQ(ReadFileBytes(scratch.Join("folder\\inner.txt")), "inner");
    EXPECT_EQ(ReadFileBytes(scratch.Join("file.txt")), "file");
}

// Windows normalises a path by text before it looks at the disk; the POSIX layer does the same.
TEST(PathForms, NormalisedByText) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFileBytes(scratch.Join("f.txt"), "f")) << LastHelperError();
    const std::string &base = scratch.Path(); // "X:\..."
    std::string forward = base;
    for (char &c : forward) {
        if (c == '\\') c = '/';
    }
    // Forward slashes, a doubled separator, ".", and ".." after a folder that does not exist: a
    // walk over the disk would fail on that one. In the last form ".." climbs above the root and
    // stays there, so X:\..\..\dir\f.txt is X:\dir\f.txt.
    const std::string forms[] = {
        base + "\\f.txt",
        forward + "/f.txt",
        base + "\\\\f.txt",
        base + "\\.\\f.txt",
        base + "\\missing\\..\\f.txt",
        base.substr(0, 2) + "\\..\\..\\" + base.substr(3) + "\\f.txt",
    };
    for (const std::string &form : forms) {
        SCOPED_TRACE(form);
        DWORD attributes = GetFileAttributesA(form.c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << LastError();
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        // A search gives back the bare name of the item, whatever form the path had.
        EXPECT_STREQ(FindOne(form).cFileName, "f.txt");
    }
}

TEST(MissingItems, TellAMissingFileFromAMissingFolder) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFileBytes(scratch.Join("file.txt"), "f")) << LastHelperError();
    // The code tells which part is missing: the last name, a folder on the way to it, or neither,
    // because a name of 300 characters is over the limit of 255 for one component.
    struct {
        std::string path;
        long error;
    } cases[] = {
        {scratch.Join("missing.txt"), ERROR_FILE_NOT_FOUND},
        {scratch.Join("missing\\file.txt"), ERROR_PATH_NOT_FOUND},
        {scratch.Join(std::string(300, 'x')), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        EXPECT_EQ(GetFileAttributesA(each.path.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(LastError(), each.error);
        // The temporary Handle is destroyed before the next line reads the error, so its
        // destruction must leave the last error alone.
        EXPECT_FALSE(OpenHandle(each.path, GENERIC_READ, FILE_SHARE_READ).valid());
        EXPECT_EQ(LastError(), each.error);
        EXPECT_FALSE(DeleteFileA(each.path.c_str()));
        EXPECT_EQ(LastError(), each.error);
    }
}

TEST(Folders, MadeAndRemovedWithTheDocumentedErrors) {
    ScratchFolder scratch;
    std::string folder = scratch.Join("folder");
    std::string file = scratch.Join("file.txt");
    ASSERT_TRUE(WriteFileBytes(file, "f")) << LastHelperError();
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << LastError();
    EXPECT_EQ(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
    // Only the last component is ever made; the parent "a" does not exist, so nothing is created.
    EXPECT_FALSE(CreateDirectoryA(scratch.Join("a\\b").c_str(), nullptr));
    EXPECT_EQ(LastError(), ERROR_PATH_NOT_FOUND);

    // A file inside makes the folder non-empty for the refusal that follows.
    ASSERT_TRUE(WriteFileBytes(JoinPath(folder, "inside.txt"), "i")) << LastHelperError();
    EXPECT_FALSE(RemoveDirectoryA(folder.c_str()));
    EXPECT_EQ(LastError(), ERROR_DIR_NOT_EMPTY);
    // Folder calls on files and file calls on folders are refused with different codes:
    // ERROR_DIRECTORY here, ERROR_ACCESS_DENIED for deleting or opening a folder as a file.
    EXPECT_FALSE(RemoveDirectoryA(file.c_str()));
    EXPECT_EQ(LastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFileA(folder.c_str()));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(OpenHandle(folder, GENERIC_READ, FILE_SHARE_READ).valid());
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);

    ASSERT_TRUE(DeleteFileA(JoinPath(folder, "inside.txt").c_str())) << LastError();
    // Now that the folder is empty it can be removed, and a trailing separator does not get in the
    // way.
    EXPECT_TRUE(RemoveDirectoryA((folder + "\\").c_str())) << LastError();
    EXPECT_FALSE(PathExists(folder));
}

// Each thread sets its code while the other's is set; neither sees the other's.
// The threads wait for each other by spinning, since any call into the system
// may change the last error itself.
TEST(LastError, IsKeptPerThread) {
    // Passes the turn between the threads: 1 when the other has set its code, 2 when this one has,
    // 3 when the other has read its own and set a new one.
    std::atomic<int> step{0};
    long seenThere = -1;
    std::thread other([&] {
        SetLastError(ERROR_ACCESS_DENIED);
        step = 1;
        while (step.load() != 2) {
        }
        // By now this thread's counterpart has set ERROR_FILE_NOT_FOUND; a shared code would show
        // that here.
        seenThere = LastError();
        SetLastError(ERROR_DISK_FULL);
        step = 3;
    });
    while (step.load() != 1) {
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    step = 2;
    while (step.load() != 3) {
    }
    // Read before join(), which calls into the system and could change the code.
    long seenHere = LastError();
    other.join();
    EXPECT_EQ(seenThere, ERROR_ACCESS_DENIED);
    EXPECT_EQ(seenHere, ERROR_FILE_NOT_FOUND);
}

TEST(FreeSpace, DescribesTheVolume) {
    ScratchFolder scratch;
    // GetDiskFreeSpaceA wants the root of the volume with its trailing backslash, hence three
    // characters.
    std::string root = scratch.Path().substr(0, 3); // "X:\"
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        << LastError();
    EXPECT_GT(sectorsPerCluster, 0u);
    EXPECT_GT(bytesPerSector, 0u);
    EXPECT_GT(totalClusters, 0u);
    // Free clusters may be zero on a full volume, so only the upper bound is checked.
    EXPECT_LE(freeClusters, totalClusters);
}

} // namespace
} // namespace florrim::test
