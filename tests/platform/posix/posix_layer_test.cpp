// What only the POSIX layer has to decide: how Windows paths map, hidden names, listing order, special files, stale
// handles.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/entries.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/posix/posix_helpers.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// The scratch path without its drive: "\tmp\florrim-XXXXXX".
std::string WithoutDrive(const ScratchFolder &scratch) { return scratch.Path().substr(2); }

// All these spellings must reach the one file made here, so the scratch path is taken without its
// drive and given other drives, or none.
TEST(PosixPaths, AnyDriveNamesTheRootAndSeparatorsMayBeEitherWay) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFileBytes(scratch.Join("f.txt"), "f")) << LastHelperError();
    std::string rest = WithoutDrive(scratch);
    std::string forward = rest;
    for (char &c : forward) {
        if (c == '\\') c = '/';
    }
    // In the fifth form, a and b are not made, so asking the file system for them step by step
    // would fail; cancelling each ".." against the name before it leaves \f.txt. In the last form,
    // rest brings its own leading separator, so three stand in a row after the drive and three
    // more before the name, and each run must count as one.
    const std::string forms[] = {
        "D:" + rest + "\\f.txt",
        "z:" + forward + "/f.txt",
        rest + "\\f.txt",                      // no drive: the root of the current one
        "C:\\..\\..\\.." + rest + "\\f.txt",   // .. at the root stays there
        "C:" + rest + "\\a\\b\\..\\..\\f.txt", // missing folders resolved away by text
        "C:\\\\" + rest + "\\\\\\f.txt",
    };
    for (const std::string &form : forms) {
        SCOPED_TRACE(form);
        EXPECT_NE(GetFileAttributesA(form.c_str()), INVALID_FILE_ATTRIBUTES) << LastError();
    }
    EXPECT_EQ(GetFileAttributesA("Q:\\") & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

// The scratch folder holds f.txt and the current folder is sub inside it, so each form has to
// climb one level to find the file. "C:..\f.txt" has a drive but no separator after the colon,
// which makes it relative too.
TEST(PosixPaths, RelativePathsStartAtTheCurrentFolder) {
    ScratchFolder scratch;
    ASSERT_TRUE(MakeFolder(scratch.Join("sub"))) << LastHelperError();
    ASSERT_TRUE(WriteFileBytes(scratch.Join("f.txt"), "f")) << LastHelperError();
    // Declared after scratch, so it is destroyed first, while the folder it points into still
    // exists.
    ScopedCurrentFolder inside(scratch.Join("sub"));
    ASSERT_TRUE(inside.ok());
    for (const char *form : {"..\\f.txt", "C:..\\f.txt", "..\\sub\\..\\f.txt", ".\\..\\f.txt"}) {
        SCOPED_TRACE(form);
        EXPECT_NE(GetFileAttributesA(form), INVALID_FILE_ATTRIBUTES) << LastError();
    }
    // Made by a bare name and then looked for by its full path, which shows that the new folder
    // landed in the current one.
    EXPECT_TRUE(CreateDirectoryA("made", nullptr)) << LastError();
    EXPECT_TRUE(PathExists(scratch.Join("sub\\made")));
}

TEST(PosixPaths, NamesThatWindowsRefusesNameNothing) {
    ScratchFolder scratch;
    struct {
        std::string path;
        long error;
    } cases[] = {
        {"\\\\server\\share\\f.txt", ERROR_BAD_NETPATH},
        {"//server/share/f.txt", ERROR_BAD_NETPATH},
        {"\\\\?\\C:\\f.txt", ERROR_BAD_NETPATH},
        {scratch.Join("a<b"), ERROR_INVALID_NAME},
        {scratch.Join("a|b"), ERROR_INVALID_NAME},
        {scratch.Join("a:b"), ERROR_INVALID_NAME},
        {scratch.Join("a*b"), ERROR_INVALID_NAME},
        {scratch.Join("tab\there"), ERROR_INVALID_NAME},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        // CREATE_NEW would leave a file behind if the name were accepted, which is what the
        // listing after the loop looks for. The error is checked before the next call can set
        // another one.
        EXPECT_FALSE(OpenHandle(each.path, GENERIC_WRITE, 0, CREATE_NEW).valid());
        EXPECT_EQ(LastError(), each.error);
        EXPECT_FALSE(CreateDirectoryA(each.path.c_str(), nullptr));
        EXPECT_EQ(LastError(), each.error);
    }
    std::vector<std::string> left;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(scratch.Join("*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // FindFirstFileA has already filled data with the first entry, so the body runs before
    // FindNextFileA overwrites it.
    do {
        left.push_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    EXPECT_EQ(left, (std::vector<std::string>{".", ".."})) << "nothing was made";
}

TEST(PosixEntries, DotNamesAreHiddenAndListingsComeInNtfsOrder) {
    ScratchFolder scratch;
    // Made out of order, with names that tell the orderings apart: plain byte order would give A,
    // C, _x, a2, b, while comparing as capitals puts a2 (as A2) between A and b.
    for (const char *name : {"b", "A", "_x", "a2", "C", ".hidden"}) {
        ASSERT_TRUE(WriteFileBytes(scratch.Join(name), "")) << LastHelperError();
    }
    EXPECT_NE(GetFileAttributesA(scratch.Join(".hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(GetFileAttributesA(scratch.Join("b").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // As on Windows, overwriting a hidden file needs the caller to keep it hidden.
    EXPECT_FALSE(OpenHandle(scratch.Join(".hidden"), GENERIC_WRITE, 0, CREATE_ALWAYS).valid());
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    // The same overwrite as the one just refused, but with the hidden attribute passed along,
    // which is all that makes it succeed.
    Handle kept(CreateFileA(scratch.Join(".hidden").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN, nullptr));
    EXPECT_TRUE(kept.valid()) << LastError();
    kept.Close();

    std::vector<std::string> names;
    // Filled in step with names, so the same index in both lists means the same entry.
    std::vector<DWORD> hidden;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(scratch.Join("*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << LastError();
    do {
        names.push_back(data.cFileName);
        hidden.push_back(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    // Letters compare as capitals, so '_' comes after them; the dot entries come first.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".hidden", "A", "a2", "b", "C", "_x"}));
    // The two dot entries begin with a dot as well, yet must not be reported as hidden.
    EXPECT_EQ(hidden, (std::vector<DWORD>{0, 0, FILE_ATTRIBUTE_HIDDEN, 0, 0, 0, 0, 0}));
}

// A folder large enough for the sort by key prefixes: names equal in their
// first eight bytes, equal but for case, shorter than eight, dot names.
TEST(PosixEntries, ALargeFolderListsInTheSameOrder) {
    ScratchFolder scratch;
    std::vector<std::string> made;
    for (int i = 0; i < 150; ++i) {
        // 7919 shares no factor with 1000, so the 150 numbers all differ and come unsorted: 0,
        // 919, 838, 757 and so on. Having one to three digits, they also vary the length of the
        // names.
        const std::string n = std::to_string(i * 7919 % 1000);
        for (const std::string &name : {"prefix12" + n, "PREFIX12" + n + "_", n, "_" + n, ".d" + n, "a" + n + "~"}) {
            if (std::find(made.begin(), made.end(), name) != made.end()) continue;
            ASSERT_TRUE(WriteFileBytes(scratch.Join(name), "")) << LastHelperError();
            made.push_back(name);
        }
    }
    std::vector<std::string> expected = made;
    expected.push_back(".");
    expected.push_back("..");
    // The expected order comes from the layer's own comparison, so this checks that a large
    // listing agrees with ListsBefore. The order itself is pinned by the literal list in the small
    // folder's test.
    std::sort(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) {
        return florrim::posix::ListsBefore(a.c_str(), b.c_str());
    });
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(scratch.Join("*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << LastError();
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
}

// Opening a FIFO normally waits for the other end, and nobody holds it here, so a layer that
// opened it could hang this test instead of failing it.
TEST(PosixEntries, AFifoOrDeviceIsNeverOpenedAndNothingBlocks) {
    ScratchFolder scratch;
    std::string fifo = scratch.Join("pipe");
    ASSERT_TRUE(MakeFifo(fifo));
    EXPECT_NE(GetFileAttributesA(fifo.c_str()) & FILE_ATTRIBUTE_SYSTEM, 0u);
    EXPECT_EQ(GetFileAttributesA(fifo.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    for (DWORD access : {static_cast<DWORD>(GENERIC_READ), static_cast<DWORD>(GENERIC_WRITE)}) {
        for (DWORD disposition :
             {static_cast<DWORD>(OPEN_EXISTING), static_cast<DWORD>(OPEN_ALWAYS), static_cast<DWORD>(CREATE_ALWAYS)}) {
            SCOPED_TRACE(std::to_string(access) + " " + std::to_string(disposition));
            EXPECT_FALSE(OpenHandle(fifo, access, 0, disposition).valid());
            EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
        }
    }
    EXPECT_FALSE(CopyFileA(fifo.c_str(), scratch.Join("copy").c_str(), TRUE));
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
    // Deleting acts on the name and needs no open, so it works although every open above was
    // refused.
    EXPECT_TRUE(DeleteFileA(fifo.c_str())) << LastError();
    // A device is refused the same way, before it is opened.
    EXPECT_FALSE(OpenHandle("C:\\dev\\null", GENERIC_READ | GENERIC_WRITE, 0).valid());
    EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
}

// The POSIX form of a scratch path, for the few calls made past the layer.
std::string Native(const std::string &path) {
    // Drops the two characters of the drive, so "C:\tmp\x" becomes "/tmp/x". The path must have a
    // drive, or its first two characters are lost.
    std::string result = path.substr(2);
    for (char &c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

// POSIX rename does nothing and reports success when both names are links to one file, which would
// leave a.txt in place. The move has to take the old name away all the same.
TEST(PosixMoves, ReplacingAnotherNameOfTheSameFileLeavesTheNewNameOnly) {
    ScratchFolder scratch;
    std::string a = scratch.Join("a.txt");
    std::string b = scratch.Join("b.txt");
    ASSERT_TRUE(WriteFileBytes(a, "same")) << LastHelperError();
    ASSERT_EQ(florrim::posix::DefaultSystemCalls().linkat(AT_FDCWD, Native(a).c_str(), AT_FDCWD, Native(b).c_str(), 0),
              0);
    EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
    EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING)) << LastError();
    EXPECT_FALSE(PathExists(a));
    EXPECT_EQ(ReadFileBytes(b), "same");
    // Source and target are now the same name. Removing the source as in the move above would
    // delete the last name of the file, so the contents are read again afterwards.
    EXPECT_TRUE(MoveFileExA(b.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING)) << LastError();
    EXPECT_EQ(ReadFileBytes(b), "same");
}

// Both handles are open at first, so a refusal can come only from their kind; then both are closed
// and their old values used again. No handle is opened in between, so those values cannot have
// been given out anew.
TEST(PosixHandles, AClosedOrForeignHandleIsRefusedWithoutBeingRead) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFileBytes(scratch.Join("f.txt"), "f")) << LastHelperError();
    HANDLE file = CreateFileA(scratch.Join("f.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(scratch.Join("f.txt").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);

    // A handle of the other kind is no handle of this kind.
    EXPECT_FALSE(FindNextFileA(file, &data));
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(search));
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);

    ASSERT_TRUE(CloseHandle(file));
    // Succeeds only if the refused CloseHandle above left the search open.
    ASSERT_TRUE(FindClose(search));
    char byte;
    DWORD moved = 0;
    EXPECT_FALSE(ReadFile(file, &byte, 1, &moved, nullptr));
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
    // An address the layer did not hand out. It points at a single int, so it has to be refused by
    // its value, without looking for a handle's contents behind it.
    int local = 0;
    EXPECT_EQ(GetFileSize(&local, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
}

} // namespace
} // namespace florrim::test
