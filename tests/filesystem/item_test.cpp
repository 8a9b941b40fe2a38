// Tests of the item classes: kind questions and kind checks, names and paths, attributes, sizes, deleting a file.
#include <gtest/gtest.h>

#include <string>

#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "filesystem/item.h"
#include "filesystem/status_query.h"
#include "platform/win32api.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/scratch.h"

using florrim::filesystem::ItemStatus;
using florrim::filesystem::QueryItemStatus;

namespace florrim::test {
namespace {

class ItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        file = scratch.Join("a.txt");
        folder = scratch.Join("sub");
        missing = scratch.Join("missing");
        ASSERT_TRUE(WriteFileBytes(file, "hello")) << LastHelperError();
        ASSERT_TRUE(MakeFolder(folder)) << LastHelperError();
    }

    ScratchFolder scratch;
    std::string file, folder, missing;
};

TEST_F(ItemTest, KindQuestions) {
    struct Case {
        std::string path;
        bool isFile, isFolder;
    } cases[] = {
        {"", false, false},
        {file, true, false},
        {folder, false, true},
        {folder + "\\", false, true}, // trailing separators are removed before the query
        {folder + "\\\\", false, true},
        {missing, false, false},
        {scratch.Join("a.tx?"), false, false}, // a wildcard never names an entry
        {scratch.Join("*"), false, false},
        {scratch.Path().substr(0, 3), false, true}, // the drive root, without a lookup
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QUIBFileSystemItem item(Q(c.path));
        EXPECT_EQ(item.IsAFile(), c.isFile);
        EXPECT_EQ(item.IsAFolder(), c.isFolder);
    }
    EXPECT_FALSE(QUIBFileSystemItem().Exists());
    EXPECT_TRUE(QUIBFileSystemItem(Q(file)).Exists());
    EXPECT_TRUE(QUIBFileSystemItem(Q(folder)).Exists());
    EXPECT_FALSE(QUIBFileSystemItem(Q(missing)).Exists());
    // A zero byte would cut the path short for the platform: the text names nothing.
    const std::string cut = folder + std::string(1, '\0') + "x";
    EXPECT_FALSE(QUIBFileSystemItem(Q(cut)).Exists());
    EXPECT_FALSE(QUIBFileSystemItem(Q(cut)).IsAFolder());
}

TEST_F(ItemTest, KindChecksThrowForTheOtherKindOnly) {
    EXPECT_THROW(QUIBFileSpecification{Q(folder)}, QUIBFileSystemItem::IsNotAFile);
    EXPECT_THROW(QUIBFileSpecification{QUIBFileSystemItem(Q(folder + "\\"))}, QUIBFileSystemItem::IsNotAFile);
    EXPECT_NO_THROW(QUIBFileSpecification{Q(file)});
    EXPECT_NO_THROW(QUIBFileSpecification{Q(missing)});
    EXPECT_THROW(QUIBFolderSpecification{Q(file)}, QUIBFileSystemItem::IsNotAFolder);
    EXPECT_THROW(QUIBFolderSpecification{QUIBFileSystemItem(Q(file))}, QUIBFileSystemItem::IsNotAFolder);
    EXPECT_NO_THROW(QUIBFolderSpecification{Q(folder)});
    EXPECT_NO_THROW(QUIBFolderSpecification{Q(missing)});

    EXPECT_THROW(QUIBFileSystemItem(Q(folder)).AsFile(), QUIBFileSystemItem::IsNotAFile);
    EXPECT_THROW(QUIBFileSystemItem(Q(file)).AsFolder(), QUIBFileSystemItem::IsNotAFolder);
    EXPECT_EQ(S(QUIBFileSystemItem(Q(file)).AsFile().Path()), file);
    EXPECT_EQ(S(QUIBFileSystemItem(Q(folder)).AsFolder().Path()), folder);
    // The exceptions are the library's.
    EXPECT_THROW(QUIBFileSystemItem(Q(folder)).AsFile(), QUIBException);

    // The tags that handle one file set the path of an empty QUIBFileSpecification: no check.
    QUIBFileSpecification named;
    EXPECT_NO_THROW(named.SetPath(Q(folder)));
    EXPECT_TRUE(named.IsAFolder());
    EXPECT_EQ(named.Size(), 0u);

    // Copying keeps the kind without checking again, even after the kind changed.
    QUIBFileSpecification before{Q(missing)};
    ASSERT_TRUE(MakeFolder(missing));
    EXPECT_NO_THROW(QUIBFileSpecification copy(before); (void)copy);

    // The parent of a path whose text before the last separator is a file.
    EXPECT_THROW(QUIBFileSystemItem(Q(file + "\\b")).ParentFolder(), QUIBFileSystemItem::IsNotAFolder);
}

TEST_F(ItemTest, NameContainerPathAndParent) {
    const std::string base = scratch.Join("m"); // missing, so no kind check throws
    const std::string drive = scratch.Path().substr(0, 2);
    struct Case {
        std::string path, name, parent;
    } cases[] = {
        {base + "\\a\\b.txt", "b.txt", base + "\\a"},
        {base + "\\a\\", "", base + "\\a"}, // the parent of a folder written with a separator is itself
        {drive + "\\b.txt", "b.txt", drive},
        {"b.txt", "", "b.txt"}, // no separator: no name, and the parent is the path itself
        {"", "", ""},
        {base + "\\x/y.txt", "x/y.txt", base}, // a forward slash is an ordinary character here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QUIBFileSystemItem item(Q(c.path));
        EXPECT_EQ(S(item.Name()), c.name);
        EXPECT_EQ(S(item.ParentFolder().Path()), c.parent);
    }

    struct Container {
        std::string path, container;
    } containers[] = {
        {file, file},       {folder, folder + "\\"}, {folder + "\\", folder + "\\"},
        {missing, missing}, // a folder yet to be made gets no separator
        {"", ""},
    };
    for (const Container &c : containers) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(S(QUIBFileSystemItem(Q(c.path)).ContainerPath()), c.container);
    }
}

TEST(ItemPathTest, IsSamePathIgnoresCaseOnly) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"D:\\Site\\A.TXT", "d:\\site\\a.txt", true},
        {"D:\\a", "D:\\a\\", false},
        {"D:\\a\\b", "D:/a/b", false},
        {"", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(QUIBFileSystemItem(QUIBString(c.a)).IsSamePath(QUIBFileSystemItem(QUIBString(c.b))), c.same);
    }
}

TEST_F(ItemTest, ReadOnlyAndHiddenAttributes) {
    const std::string readOnly = scratch.Join("ro.txt");
    const std::string hidden = scratch.Join(".hidden");
    ASSERT_TRUE(WriteFileBytes(readOnly, "r"));
    ASSERT_TRUE(SetReadOnly(readOnly, true)) << LastHelperError();
    ASSERT_TRUE(WriteFileBytes(hidden, "h"));
    // Hidden by its name on POSIX, by this attribute on Windows.
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
    struct Case {
        std::string path;
        bool readOnly, hidden;
    } cases[] = {
        {file, false, false},  {folder, false, false}, {readOnly, true, false},
        {hidden, false, true}, {missing, true, true}, // attributes that cannot be read count as set
        {"", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QUIBFileSystemItem item(Q(c.path));
        EXPECT_EQ(item.IsReadOnly(), c.readOnly);
        EXPECT_EQ(item.IsHidden(), c.hidden);
    }
}

TEST_F(ItemTest, SizesAreSixtyFourBit) {
    EXPECT_EQ(QUIBFileSpecification(Q(file)).Size(), 5u);
    EXPECT_EQ(QUIBFileSpecification(Q(missing)).Size(), 0u);
    QUIBFileSpecification folderAsFile;
    folderAsFile.SetPath(Q(folder));
    EXPECT_EQ(folderAsFile.Size(), 0u);

    const std::string big = scratch.Join("big.bin");
    ASSERT_TRUE(MakeSparseFile(big, 5000000000ull)) << LastHelperError();
    EXPECT_EQ(QUIBFileSpecification(Q(big)).Size(), 5000000000ull);

    // A drive root answers the bytes in use on its volume, exactly. Other
    // processes write to the volume meanwhile, so the answer is compared with
    // the volume's figures taken just before and just after it, until the two agree.
    QUIBFileSpecification root;
    root.SetPath(Q(scratch.Path().substr(0, 3)));
    auto bytesInUse = [&root]() -> uint64_t {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!GetDiskFreeSpaceA(root.Path().CText(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                               &totalClusters)) {
            return 0;
        }
        return static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector *
               (static_cast<uint64_t>(totalClusters) - freeClusters);
    };
    uint64_t before = 0, answer = 0, after = 1;
    // Other tests write to the same volume at the same time: retry until no
    // change fell between the three readings.
    for (int attempt = 0; attempt < 100 && !(before == answer && answer == after); ++attempt) {
        before = bytesInUse();
        answer = root.Size();
        after = bytesInUse();
    }
    ASSERT_EQ(before, after) << "the volume never stood still";
    ASSERT_NE(before, 0u);
    EXPECT_EQ(answer, before);
    ItemStatus status;
    ASSERT_TRUE(QueryItemStatus(root.Path(), status));
    EXPECT_TRUE(status.IsFolder());
}

TEST_F(ItemTest, StatusQueryShowsLinksAsLinks) {
    const std::string link = scratch.Join("link");
    // Wine answers success to making a link without making one.
    if (!MakeSymbolicLink(link, folder, true) || !PathExists(link)) {
        GTEST_SKIP() << "no symbolic links can be made here: " << LastHelperError();
    }
    ItemStatus status;
    ASSERT_TRUE(QueryItemStatus(Q(link), status));
    EXPECT_TRUE(status.IsLink());
    EXPECT_TRUE(status.IsFolder());
    ASSERT_TRUE(QueryItemStatus(Q(folder), status));
    EXPECT_FALSE(status.IsLink());
    EXPECT_FALSE(QueryItemStatus(Q(folder + "\\"), status)); // the lookup finds nothing for a trailing separator
}

TEST_F(ItemTest, DeletingAFile) {
    EXPECT_FALSE(QUIBFileSystemItem(Q(file)).Delete()); // a plain item deletes nothing
    EXPECT_TRUE(PathExists(file));

    const std::string readOnly = scratch.Join("ro.txt");
    ASSERT_TRUE(WriteFileBytes(readOnly, "r"));
    ASSERT_TRUE(SetReadOnly(readOnly, true));
    EXPECT_FALSE(QUIBFileSpecification(Q(readOnly)).Delete());
    EXPECT_TRUE(PathExists(readOnly));

    QUIBFileSpecification folderAsFile;
    folderAsFile.SetPath(Q(folder));
    EXPECT_FALSE(folderAsFile.Delete());
    EXPECT_TRUE(PathExists(folder));

    EXPECT_FALSE(QUIBFileSpecification(Q(missing)).Delete());
    EXPECT_FALSE(QUIBFileSpecification().Delete());
    EXPECT_TRUE(QUIBFileSpecification(Q(file)).Delete());
    EXPECT_FALSE(PathExists(file));
}

} // namespace
} // namespace florrim::test
