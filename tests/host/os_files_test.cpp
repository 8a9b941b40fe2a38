// Reading regular files only: the whole file or its first bytes, and what is refused.
#include "host/os_files.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using florrim::host::os::FileContents;
using florrim::host::os::ReadRegularFile;
using namespace florrim::test;

// Writes files into a scratch folder, reads them back through ReadRegularFile with a byte limit,
// and checks status, size and bytes. Paths are joined in Windows form and pass through
// NativeFromWindowsForm before the call under test.
TEST(ReadRegularFile, ReadsTheWholeFileOrItsFirstBytes) {
    ScratchFolder scratch;
    const std::string path = scratch.Join("f.bin");
    // The length 7 keeps the zero byte, and the CR LF pair would change if the file were opened in
    // text mode. The whole is 200007 bytes, so a limit of 65537 stops well inside it.
    const std::string bytes = std::string("ab\0\r\ncd", 7) + std::string(200000, 'x');
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << LastHelperError();
    struct Case {
        uint64_t maxBytes;
        size_t expected;
    } cases[] = {{UINT64_MAX, bytes.size()}, {bytes.size(), bytes.size()}, {4, 4}, {0, 0}, {65537, 65537}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maxBytes);
        FileContents contents = ReadRegularFile(NativeFromWindowsForm(path), c.maxBytes);
        ASSERT_EQ(contents.status, FileContents::Status::Ok) << contents.why;
        // The size is that of the whole file even when the limit cut the bytes short; with limit 0
        // it is still 200007 beside an empty string.
        EXPECT_EQ(contents.size, bytes.size());
        EXPECT_EQ(contents.bytes, bytes.substr(0, c.expected));
    }
}

TEST(ReadRegularFile, SaysWhatIsThereInstead) {
    ScratchFolder scratch;
    EXPECT_EQ(ReadRegularFile(NativeFromWindowsForm(scratch.Join("missing")), 10).status,
              FileContents::Status::Missing);
    // A missing parent folder gives the same status as a missing file.
    EXPECT_EQ(ReadRegularFile(NativeFromWindowsForm(scratch.Join("missing\\below")), 10).status,
              FileContents::Status::Missing);
    EXPECT_EQ(ReadRegularFile(NativeFromWindowsForm(scratch.Path()), 10).status, FileContents::Status::Folder);
    FileContents empty;
    ASSERT_TRUE(WriteFileBytes(scratch.Join("empty"), ""));
    empty = ReadRegularFile(NativeFromWindowsForm(scratch.Join("empty")), 10);
    EXPECT_EQ(empty.status, FileContents::Status::Ok);
    EXPECT_EQ(empty.size, 0u);
}

} // namespace
