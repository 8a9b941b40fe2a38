// Files through handles: the five dispositions, reading, writing and flushing, and 64-bit sizes and positions.
#include <string>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Drives the Win32 file calls on scratch files: CreateFileA's dispositions by way of OpenHandle,
// then reading, writing, seeking, flushing and sizes on the handles that come back. The tests
// build their own folder and file, act through one or two handles, and check the last error
// straight after a refused call. Where contents matter, the handles are closed first and the file
// is read back by path, so the check sees what reached the file and not what a handle reported.
// The constant is the access used where a test both reads and writes.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Runs the five dispositions twice, once with the file there and once without. The rows get a
// scratch folder of their own, so no row sees a file that an earlier one made or emptied.
TEST(OpenFiles, DispositionsOnExistingAndMissingFiles) {
    struct {
        const char *name;
        DWORD disposition;
        bool exists;
        bool opens;
        long error;        // on failure, or for CREATE_ALWAYS and OPEN_ALWAYS on success
        const char *after; // the contents afterwards, or null for no file
    } cases[] = {
        {"CREATE_NEW on a file", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {"CREATE_NEW", CREATE_NEW, false, true, -1, ""},
        {"CREATE_ALWAYS on a file", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"CREATE_ALWAYS", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"OPEN_EXISTING on a file", OPEN_EXISTING, true, true, -1, "old"},
        {"OPEN_EXISTING", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"OPEN_ALWAYS on a file", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {"OPEN_ALWAYS", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"TRUNCATE_EXISTING on a file", TRUNCATE_EXISTING, true, true, -1, ""},
        {"TRUNCATE_EXISTING", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        ScratchFolder scratch;
        std::string file = scratch.Join("file.txt");
        if (each.exists) {
            ASSERT_TRUE(WriteFileBytes(file, "old")) << LastHelperError();
        }
        // A value that no row expects. The ERROR_SUCCESS rows pass only if the open itself sets
        // the last error to 0, not if it merely leaves it alone.
        SetLastError(12345);
        Handle handle = OpenHandle(file, kReadWrite, 0, each.disposition);
        // Taken before Close and the helpers run, since they may make calls that change the last
        // error.
        long error = LastError();
        EXPECT_EQ(handle.valid(), each.opens) << error;
        // -1 marks the rows that open the file and make no claim about the last error.
        if (each.error != -1) {
            EXPECT_EQ(error, each.error);
        }
        // The handle was opened with share mode 0, so it has to go before the file is opened again
        // to read its contents.
        handle.Close();
        if (each.after == nullptr) {
            EXPECT_FALSE(PathExists(file));
        } else {
            EXPECT_EQ(ReadFileBytes(file), each.after);
        }
    }
}

// Reads and writes share one pointer, so the expected positions follow from the calls before them
// and the steps cannot be reordered.
TEST(OpenFiles, ReadsAndWritesAtThePointer) {
    ScratchFolder scratch;
    std::string path = scratch.Join("file.txt");
    Handle file = OpenHandle(path, kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid()) << LastError();
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file.get(), "hello world", 11, &moved, nullptr)) << LastError();
    EXPECT_EQ(moved, 11u);
    // The write left the pointer at 11. Going back to 6 leaves bytes 6 to 10, so the read asks for
    // 64, gets the 5 of "world" and still succeeds.
    EXPECT_EQ(SetFilePointer(file.get(), 6, nullptr, FILE_BEGIN), 6u);
    char buffer[64] = {};
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &moved, nullptr)) << LastError();
    EXPECT_EQ(std::string(buffer, moved), "world");
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &moved, nullptr)) << LastError();
    EXPECT_EQ(moved, 0u);
    // From the end, 11 - 5 = 6; then 6 + 2 = 8; then 8 - 9 = -1, which lies before the start of
    // the file and is refused.
    EXPECT_EQ(SetFilePointer(file.get(), -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(file.get(), 2, nullptr, FILE_CURRENT), 8u);
    EXPECT_EQ(SetFilePointer(file.get(), -9, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(LastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_CURRENT), 8u) << "a refused move moves nothing";
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file.get(), &high), 11u);
    EXPECT_EQ(high, 0u);
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), "hello world");
}

// Win32's write at the end of the file: the bytes follow what another handle
// has just added, wherever this handle's pointer is.
TEST(OpenFiles, AWriteAtTheEndFollowsWhatAnotherHandleAdded) {
    ScratchFolder scratch;
    std::string path = scratch.Join("file.txt");
    ASSERT_TRUE(WriteFileBytes(path, "first\r\n")) << LastHelperError();
    // Both handles ask for write access, so both must share writing or the second open would be
    // refused.
    Handle late = OpenHandle(path, kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE);
    Handle early = OpenHandle(path, kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(late.valid() && early.valid()) << LastError();
    DWORD moved = 0;
    // "first\r\n" is 7 bytes, so this handle appends from 7. The pointer of the other handle has
    // not moved and is still at 0.
    EXPECT_EQ(SetFilePointer(early.get(), 0, nullptr, FILE_END), 7u);
    ASSERT_TRUE(WriteFile(early.get(), "second\r\n", 8, &moved, nullptr)) << LastError();
    OVERLAPPED atEnd{};
    // An offset with all bits set in both halves asks WriteFile to write at the end of the file,
    // whatever its length is by then.
    atEnd.Offset = 0xFFFFFFFFu;
    atEnd.OffsetHigh = 0xFFFFFFFFu;
    ASSERT_TRUE(WriteFile(late.get(), "third\r\n", 7, &moved, &atEnd)) << LastError();
    EXPECT_EQ(moved, 7u);
    late.Close();
    early.Close();
    // A write at the late handle's own pointer would have put the 7 bytes of "third\r\n" exactly
    // over "first\r\n", and that line would be lost.
    EXPECT_EQ(ReadFileBytes(path), "first\r\nsecond\r\nthird\r\n");
}

TEST(OpenFiles, HandlesDoOnlyWhatTheirAccessAllows) {
    ScratchFolder scratch;
    std::string path = scratch.Join("file.txt");
    ASSERT_TRUE(WriteFileBytes(path, "abc")) << LastHelperError();
    char buffer[4];
    // Starts at 99 so that the 0 expected below must come from the refused call, which clears the
    // count even though it fails.
    DWORD moved = 99;
    {
        Handle reader = OpenHandle(path, GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(reader.valid()) << LastError();
        EXPECT_FALSE(WriteFile(reader.get(), "x", 1, &moved, nullptr));
        EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(moved, 0u);
    }
    {
        // Share mode 0 tolerates no other open handle, so the reader has to be gone by now; that
        // is why the two live in separate blocks.
        Handle writer = OpenHandle(path, GENERIC_WRITE, 0);
        ASSERT_TRUE(writer.valid()) << LastError();
        moved = 99;
        EXPECT_FALSE(ReadFile(writer.get(), buffer, sizeof buffer, &moved, nullptr));
        EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(moved, 0u);
    }
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ReadFileBytes(path), "abc");
}

// Flushing needs write access: a writer may flush, also twice in a row, while a reader gets
// ERROR_ACCESS_DENIED and a null handle ERROR_INVALID_HANDLE.
TEST(OpenFiles, FlushingTakesAHandleThatMayWrite) {
    ScratchFolder scratch;
    std::string path = scratch.Join("file.txt");
    {
        Handle writer = OpenHandle(path, GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(writer.valid()) << LastError();
        DWORD moved = 0;
        ASSERT_TRUE(WriteFile(writer.get(), "kept", 4, &moved, nullptr)) << LastError();
        EXPECT_TRUE(FlushFileBuffers(writer.get())) << LastError();
        EXPECT_TRUE(FlushFileBuffers(writer.get())) << "with nothing new to write: " << LastError();
    }
    // The writer shared nothing, so its block must end before the file is opened again here.
    EXPECT_EQ(ReadFileBytes(path), "kept");
    Handle reader = OpenHandle(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.valid()) << LastError();
    EXPECT_FALSE(FlushFileBuffers(reader.get()));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FlushFileBuffers(nullptr));
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
}

// Sizes and positions come as two 32-bit halves. 5000000000 is 1 * 4294967296 + 705032704, hence a
// high part of 1 and a low part of 705032704 throughout.
TEST(OpenFiles, SizesAndPositionsBeyondFourGigabytes) {
    ScratchFolder scratch;
    std::string path = scratch.Join("big.bin");
    const unsigned long long kSize = 5000000000ull;
    // A file system that cannot hold the file skips the test, as that says nothing about the calls
    // under test.
    if (!MakeSparseFile(path, kSize)) GTEST_SKIP() << "no room for a sparse file: " << LastHelperError();
    Handle file = OpenHandle(path, kReadWrite, 0);
    ASSERT_TRUE(file.valid()) << LastError();
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file.get(), &high), 705032704u);
    EXPECT_EQ(high, 1u);

    // Ten bytes before the end.
    LONG moveHigh = 1;
    // The high part goes both ways: it carries the upper half of the distance in and the upper
    // half of the new position out.
    EXPECT_EQ(SetFilePointer(file.get(), static_cast<LONG>(705032694), &moveHigh, FILE_BEGIN), 705032694u);
    EXPECT_EQ(moveHigh, 1);
    char buffer[100];
    DWORD moved = 0;
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &moved, nullptr)) << LastError();
    // 100 bytes are asked for, but 705032704 - 705032694 leaves 10.
    EXPECT_EQ(moved, 10u);

    // Appending at the end goes to the end, not into the middle.
    moveHigh = 0;
    // The distance is 0 in both halves, so the 1 that comes back in moveHigh is the upper half of
    // the position reached.
    EXPECT_EQ(SetFilePointer(file.get(), 0, &moveHigh, FILE_END), 705032704u);
    EXPECT_EQ(moveHigh, 1);
    ASSERT_TRUE(WriteFile(file.get(), "end", 3, &moved, nullptr)) << LastError();
    // Three bytes more than before. Had the position lost its high part, the write would have
    // landed inside the file and the size would not have changed.
    EXPECT_EQ(GetFileSize(file.get(), &high), 705032707u);
    EXPECT_EQ(high, 1u);

    // Without a high part the distance is signed: 2^31 and above cannot be reached.
    EXPECT_EQ(SetFilePointer(file.get(), static_cast<LONG>(0x80000000u), nullptr, FILE_BEGIN),
              INVALID_SET_FILE_POINTER);
    // As a LONG, 0x80000000 is -2147483648, and from the start of the file that is a position
    // below zero.
    EXPECT_EQ(LastError(), ERROR_NEGATIVE_SEEK);
}

} // namespace
} // namespace florrim::test
