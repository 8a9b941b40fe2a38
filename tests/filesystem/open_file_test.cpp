// Tests of open files (modes, sharing, reads and writes at 64-bit positions, line endings) and of CopyToFile.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/open_file.h"
#include "filesystem/sharing_wait.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/scratch.h"

using florrim::filesystem::CopyToFile;
using florrim::filesystem::OpenFile;
using florrim::filesystem::OpenMode;
using florrim::filesystem::SharingWaitOverride;

namespace florrim::test {
namespace {

class OpenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        file = scratch.Join("ten.txt");
        ASSERT_TRUE(WriteFileBytes(file, "0123456789"));
    }

    ScratchFolder scratch;
    std::string file;
};

TEST_F(OpenFileTest, OnlyExistingFilesOpen) {
    ASSERT_TRUE(MakeFolder(scratch.Join("sub")));
    for (const std::string &path : {scratch.Join("missing"), scratch.Join("sub"), std::string()}) {
        SCOPED_TRACE(path);
        for (OpenMode mode : {OpenMode::ReadShared, OpenMode::WriteExclusive, OpenMode::ReadWriteExclusive,
                              OpenMode::AllAccessExclusive}) {
            EXPECT_EQ(OpenFile(FileAt(path), mode), nullptr);
        }
    }
    EXPECT_FALSE(PathExists(scratch.Join("missing"))); // nothing is created
    for (OpenMode mode :
         {OpenMode::ReadShared, OpenMode::WriteExclusive, OpenMode::ReadWriteExclusive, OpenMode::AllAccessExclusive}) {
        EXPECT_NE(OpenFile(FileAt(file), mode), nullptr);
    }
}

TEST_F(OpenFileTest, SharingOfTheModes) {
    // Each refusal is answered at once; PlatformAdditionsTest sits through the real wait.
    SharingWaitOverride noWait(0);
    {
        auto reader = OpenFile(FileAt(file), OpenMode::ReadShared);
        ASSERT_NE(reader, nullptr);
        EXPECT_NE(OpenFile(FileAt(file), OpenMode::ReadShared), nullptr); // readers share
        EXPECT_EQ(OpenFile(FileAt(file), OpenMode::WriteExclusive), nullptr);
        EXPECT_EQ(OpenFile(FileAt(file), OpenMode::ReadWriteExclusive), nullptr);
    }
    for (OpenMode holder : {OpenMode::WriteExclusive, OpenMode::ReadWriteExclusive, OpenMode::AllAccessExclusive}) {
        SCOPED_TRACE(static_cast<uint32_t>(holder));
        auto held = OpenFile(FileAt(file), holder);
        ASSERT_NE(held, nullptr);
        if (holder == OpenMode::AllAccessExclusive && RunningUnderWine()) {
            // Documented Windows refuses every other open of a file held with
            // no sharing, whatever access it was opened with; Wine lets
            // others in beside a MAXIMUM_ALLOWED handle.
            std::printf("note: the sharing of a MAXIMUM_ALLOWED handle is not checked under Wine\n");
            continue;
        }
        EXPECT_EQ(OpenFile(FileAt(file), OpenMode::ReadShared), nullptr);
        EXPECT_EQ(OpenFile(FileAt(file), OpenMode::WriteExclusive), nullptr);
    }
    // Destroying the object closed the file.
    EXPECT_NE(OpenFile(FileAt(file), OpenMode::WriteExclusive), nullptr);
}

TEST_F(OpenFileTest, AModeOfNoKnownValueOpensWithoutAccess) {
    auto open = OpenFile(FileAt(file), static_cast<OpenMode>(0x3F3F3F3Fu));
    ASSERT_NE(open, nullptr);
    char buffer[4];
    EXPECT_EQ(open->ReadAt(0, 4, buffer), 0u);
    EXPECT_EQ(open->WriteAt(0, 4, "abcd"), 0u);
    EXPECT_EQ(ReadFileBytes(file), "0123456789");
}

TEST_F(OpenFileTest, ReadAtTheEndAndPastIt) {
    auto open = OpenFile(FileAt(file), OpenMode::ReadShared);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Size(), 10u);
    std::vector<char> buffer(4096);
    EXPECT_EQ(open->ReadAt(0, 4096, buffer.data()), 10u);
    EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
    EXPECT_EQ(open->Position(), 10u);
    EXPECT_EQ(open->ReadAt(3, 4, buffer.data()), 4u);
    EXPECT_EQ(std::string(buffer.data(), 4), "3456");
    EXPECT_EQ(open->Position(), 7u);
    EXPECT_EQ(open->ReadAt(10, 4096, buffer.data()), 0u);
    EXPECT_EQ(open->Position(), 10u);
    EXPECT_EQ(open->ReadAt(5000000000ull, 16, buffer.data()), 0u);
    EXPECT_EQ(open->Position(), 5000000000ull);
    // A reader cannot write.
    EXPECT_EQ(open->WriteAt(0, 1, "x"), 0u);
    EXPECT_FALSE(open->WriteText(QUIBString("x")));
}

TEST_F(OpenFileTest, WriteLineMakesTheLineEndCrLf) {
    struct Case {
        std::string in, written;
    } cases[] = {
        {"abc", "abc\r\n"},
        {"abc\n", "abc\r\n"},
        {"\nabc\n", "abc\r\n"},
        {"abc\r\n", "abc\r\n"},
        {"\r\nabc\r\n", "\r\nabc\r\n"}, // ends with CR LF: written unchanged, the leading pair stays
        {"", "\r\n"},
        {"abc\r", "abc\r\n"},
        {"\n\r", "\r\n"},
        {"\r\n\n\rabc\n\r\n\r", "abc\r\n"},
        {"a\nb\rc", "a\nb\rc\r\n"}, // bytes inside are never changed
        {std::string("a\0b", 3), std::string("a\0b\r\n", 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        ASSERT_TRUE(WriteFileBytes(file, ""));
        auto open = OpenFile(FileAt(file), OpenMode::WriteExclusive);
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->WriteLine(Q(c.in)));
        EXPECT_EQ(open->Position(), c.written.size());
        open.reset();
        EXPECT_EQ(ReadFileBytes(file), c.written);
    }
}

TEST_F(OpenFileTest, WritesAndAppends) {
    const std::string hundred(100, 'h');
    ASSERT_TRUE(WriteFileBytes(file, hundred));
    auto open = OpenFile(FileAt(file), OpenMode::WriteExclusive);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->AppendText(Q(std::string("t\0t", 3))));
    EXPECT_EQ(open->Position(), 103u);
    EXPECT_TRUE(open->AppendLine(QUIBString("line")));
    EXPECT_EQ(open->Size(), 109u);
    open->SetPosition(1);
    EXPECT_EQ(open->Write(2, "WW"), 2u);
    EXPECT_EQ(open->WriteAt(0, 1, "S"), 1u);
    EXPECT_EQ(open->Position(), 1u);
    EXPECT_TRUE(open->WriteText(QUIBString()));
    open.reset();
    EXPECT_EQ(ReadFileBytes(file), "SWW" + hundred.substr(3) + std::string("t\0t", 3) + "line\r\n");
}

TEST_F(OpenFileTest, PositionsAndSizesBeyondFourGigabytes) {
    const std::string big = scratch.Join("big.bin");
    ASSERT_TRUE(MakeSparseFile(big, 5000000000ull)) << LastHelperError();
    auto open = OpenFile(FileAt(big), OpenMode::ReadWriteExclusive);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Size(), 5000000000ull);
    // An append lands at the real end, not at the end modulo 4 GiB.
    EXPECT_TRUE(open->AppendText(QUIBString("end")));
    EXPECT_EQ(open->Position(), 5000000003ull);
    EXPECT_EQ(open->Size(), 5000000003ull);
    EXPECT_EQ(open->WriteAt(4294967296ull + 7, 3, "mid"), 3u);
    char buffer[8] = {};
    EXPECT_EQ(open->ReadAt(4999999999ull, 8, buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), std::string("\0end", 4));
    EXPECT_EQ(open->ReadAt(4294967296ull + 6, 5, buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), std::string("\0mid\0", 5));
    EXPECT_EQ(open->ReadAt(7, 3, buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0')); // nothing landed at the position modulo 4 GiB
    open.reset();
    EXPECT_EQ(QUIBFileSpecification(Q(big)).Size(), 5000000003ull);
}

TEST_F(OpenFileTest, CopyToFile) {
    const std::string copy = scratch.Join("copy.txt");
    EXPECT_TRUE(CopyToFile(FileAt(file), FileAt(copy)));
    EXPECT_EQ(ReadFileBytes(copy), "0123456789");

    ASSERT_TRUE(WriteFileBytes(copy, "other"));
    EXPECT_FALSE(CopyToFile(FileAt(file), FileAt(copy))); // an existing target is never replaced
    EXPECT_EQ(ReadFileBytes(copy), "other");
    EXPECT_FALSE(CopyToFile(FileAt(scratch.Join("missing")), FileAt(scratch.Join("m2"))));
    EXPECT_FALSE(CopyToFile(FileAt(file), FileAt(scratch.Join("no\\folder.txt")))); // the folder is not made
    EXPECT_FALSE(PathExists(scratch.Join("no")));

    // Onto itself, also written in other letter case: refused before the
    // platform is asked, so no second file appears on a case-sensitive disk.
    const std::string upper = scratch.Join("TEN.TXT");
    EXPECT_FALSE(CopyToFile(FileAt(file), FileAt(file)));
    EXPECT_FALSE(CopyToFile(FileAt(file), FileAt(upper)));
    EXPECT_EQ(NamesIn(scratch.Path()), (std::vector<std::string>{"copy.txt", "ten.txt"}));
    EXPECT_EQ(ReadFileBytes(file), "0123456789");
}

} // namespace
} // namespace florrim::test
