// The Windows side of confinement: every wrapped Win32 call beneath a root works inside it, refuses outside it (access
// denied), through a link or junction that leads out, and for the root itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/configuration.h"
#include "platform/win32api.h"

#include <winioctl.h>

namespace {

// The root is set once, before any test runs, as the module sets it when it is initialised.
std::string MakeFolders() {
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    // GetTempPathA ends its answer with a backslash, so the name is joined on directly. The
    // process id keeps two runs at the same time out of each other's folders.
    std::string base = std::string(temporary) + "florrim-winconfine-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(std::wstring(base.begin(), base.end()).c_str(), nullptr);
    const std::string site = base + "\\site";
    CreateDirectoryW(std::wstring(site.begin(), site.end()).c_str(), nullptr);
    // The root is the inner folder, while the outer one is returned: the tests need a place beside
    // the root, and the folder above it, to try paths that lead out.
    FlorrimConfigurePlatform(site.c_str(), false);
    return base;
}

// These three are set up in the order they are written, before main starts the tests, so the root
// is configured by then. kSite must spell the same folder name as MakeFolders does. kOutside is
// only a name here; SetUp makes the folder.
const std::string kBase = MakeFolders();
const std::string kSite = kBase + "\\site";
const std::string kOutside = kBase + "\\outside";

// Each char becomes one wchar_t with no code page conversion, so the result is the same name only
// for ASCII text.
std::wstring Wide(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// Files made and read with the W functions, which are not wrapped.
bool Write(const std::string &path, const std::string &bytes) {
    // CREATE_ALWAYS empties a file that is already there, so a test can call this again to reset
    // the contents. Sharing nothing, the open fails while another handle is on the file.
    HANDLE file =
        CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as failure. The result is kept rather than returned at once, so that
    // the handle is closed either way.
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

// Gives at most the first 4096 bytes. A file that cannot be opened for whatever reason reads as
// "(missing)", which no test writes as contents, so a comparison fails with a readable message. It
// shares reading only: beside a reader that shares reading it works, beside a handle open for
// writing it answers "(missing)".
std::string Read(const std::string &path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(4096, '\0');
    DWORD got = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    // Cuts the buffer to what was read; an empty file, or a read that fails with got still 0,
    // gives an empty string.
    bytes.resize(got);
    return bytes;
}

// True for files and folders alike. A link at the end of the path is asked about itself, but one
// in the middle is followed, which LinkOutTest uses to see whether its link leads anywhere.
bool Exists(const std::string &path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Unlike the helpers above, this goes through the A functions under test. A search that is refused
// gives the same empty list as one that finds nothing, so tests of a refusal call FindFirstFileA
// themselves and look at the error. Sorted because a folder promises no order.
std::vector<std::string> Listed(const std::string &pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A junction (mount point) at `link`, an empty folder made here, to `target`; the
// layout of the reparse data is the documented one for mount points.
bool MakeJunction(const std::string &link, const std::string &target) {
    if (!CreateDirectoryW(Wide(link).c_str(), nullptr)) return false;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself rather than anything it leads to.
    HANDLE folder = CreateFileW(Wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + Wide(target);
    const std::wstring print = Wide(target);
    // PathBuffer holds both names, each with a terminating zero. For a target of n characters that
    // is (n + 4) + 1 + n + 1, so targets of up to 509 characters fit in the 1024. Starting from
    // all zeros supplies the terminators, which the copies below leave out.
    struct MountPoint {
        DWORD ReparseTag;
        WORD ReparseDataLength;
        WORD Reserved;
        WORD SubstituteNameOffset;
        WORD SubstituteNameLength;
        WORD PrintNameOffset;
        WORD PrintNameLength;
        WCHAR PathBuffer[1024];
    } data{};
    data.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    data.SubstituteNameOffset = 0;
    data.SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    // Offsets and lengths are in bytes, and the lengths leave out the terminators. For a target of
    // 10 characters the substitute name takes 14 * 2 = 28 bytes, so the print name starts at 30,
    // after the zero, and takes 20.
    data.PrintNameOffset = static_cast<WORD>(data.SubstituteNameLength + sizeof(WCHAR));
    data.PrintNameLength = static_cast<WORD>(print.size() * sizeof(WCHAR));
    memcpy(data.PathBuffer, substitute.c_str(), data.SubstituteNameLength);
    memcpy(reinterpret_cast<BYTE *>(data.PathBuffer) + data.PrintNameOffset, print.c_str(), data.PrintNameLength);
    // The 8 stands for the four WORD fields before PathBuffer; with the 10-character target this
    // is 8 + 30 + 20 + 2 = 60. The call below adds another 8 for the tag, the length and the
    // reserved field, which the data length does not count, and passes 68.
    data.ReparseDataLength = static_cast<WORD>(8 + data.PrintNameOffset + data.PrintNameLength + sizeof(WCHAR));
    DWORD returned = 0;
    // If this fails, an ordinary empty folder stays at the link's place; the caller removes it.
    const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data, 8 + data.ReparseDataLength, nullptr, 0,
                                      &returned, nullptr);
    CloseHandle(folder);
    return made != FALSE;
}

// Gives each test the same start: a.txt and an empty sub beneath the root, and a canary file
// outside it. The root and the outside folder themselves stay from one test to the next.
class WindowsConfinementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The results are not checked, since from the second test on the outside folder already
        // exists. If a folder is really missing, the writes below fail and stop the test.
        CreateDirectoryW(Wide(kOutside).c_str(), nullptr);
        CreateDirectoryW(Wide(kSite + "\\sub").c_str(), nullptr);
        ASSERT_TRUE(Write(kOutside + "\\canary.txt", "canary"));
        ASSERT_TRUE(Write(kSite + "\\a.txt", "a"));
    }
    void TearDown() override {
        // Whatever a test left, removed with the unwrapped functions.
        for (const char *name : {"\\site\\sub\\b.txt", "\\site\\sub\\c.txt", "\\site\\a.txt", "\\site\\moved.txt",
                                 "\\outside\\canary.txt", "\\outside\\made.txt", "\\site\\new\\copy.txt"}) {
            // DeleteFileW refuses a read-only file, so the attribute comes off first. Names a test
            // never made just fail here, unnoticed.
            SetFileAttributesW(Wide(kBase + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(Wide(kBase + name).c_str());
        }
        // Folders come after the files because RemoveDirectoryW takes only empty ones. Applied to
        // a link, it removes the link and not the folder it points to.
        for (const char *name : {"\\site\\link", "\\site\\new", "\\outside\\made", "\\site\\sub"}) {
            RemoveDirectoryW(Wide(kBase + name).c_str());
        }
    }
    // Looks for each trace the refused calls could leave: changed or lost contents, the read-only
    // attribute, and the two names the tests try to make. A test that tries another name outside
    // must add it here.
    void ExpectOutsideUnchanged() {
        EXPECT_EQ(Read(kOutside + "\\canary.txt"), "canary");
        EXPECT_EQ(GetFileAttributesW(Wide(kOutside + "\\canary.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_FALSE(Exists(kOutside + "\\made.txt"));
        EXPECT_FALSE(Exists(kOutside + "\\made"));
    }
};

// The steps build on one another: b.txt is written, listed, renamed to c.txt and then moved over
// a.txt, which leaves sub empty. A step put in between must leave the names and contents that
// later ones expect.
TEST_F(WindowsConfinementTest, EveryCallWorksBeneathTheRoot) {
    HANDLE file = CreateFileA((kSite + "\\sub\\b.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "bb", 2, &written, nullptr));
    // Closed before Read, which could not open the file beside a handle that writes and shares
    // nothing.
    CloseHandle(file);
    EXPECT_EQ(Read(kSite + "\\sub\\b.txt"), "bb");

    EXPECT_EQ(Listed(kSite + "\\*"), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(Listed(kSite + "\\sub\\*.txt"), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(Listed(kSite + "\\sub\\*.html"), std::vector<std::string>{});
    // One name: the entry as the folder keeps it.
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((kSite + "\\SUB\\B.TXT").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_STREQ(entry.cFileName, "b.txt");
    EXPECT_EQ(entry.nFileSizeLow, 2u);
    EXPECT_FALSE(FindNextFileA(search, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    EXPECT_EQ(FindFirstFileA((kSite + "\\missing.txt").c_str(), &entry), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_NE(GetFileAttributesA((kSite + "\\sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA((kSite + "\\missing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The folders on the way to the root may be looked at.
    EXPECT_NE(GetFileAttributesA(kBase.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(SetFileAttributesA((kSite + "\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(GetFileAttributesA((kSite + "\\a.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Taken off again because a.txt is copied and then replaced further down.
    EXPECT_TRUE(SetFileAttributesA((kSite + "\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA((kSite + "\\a.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    // A trailing backslash is accepted and names the same folder: the second call, without it,
    // finds the folder there.
    EXPECT_TRUE(CreateDirectoryA((kSite + "\\new\\").c_str(), nullptr)) << GetLastError();
    EXPECT_FALSE(CreateDirectoryA((kSite + "\\new").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA((kSite + "\\none\\deeper").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The root exists, so making it is answered like any other existing folder, not with access
    // denied.
    EXPECT_FALSE(CreateDirectoryA(kSite.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    EXPECT_TRUE(CopyFileA((kSite + "\\a.txt").c_str(), (kSite + "\\new\\copy.txt").c_str(), TRUE)) << GetLastError();
    EXPECT_EQ(Read(kSite + "\\new\\copy.txt"), "a");
    // TRUE forbids overwriting. A copy then answers ERROR_FILE_EXISTS, while the move below,
    // stopped by an existing target as well, answers ERROR_ALREADY_EXISTS; callers can tell these
    // two apart.
    EXPECT_FALSE(CopyFileA((kSite + "\\a.txt").c_str(), (kSite + "\\new\\copy.txt").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    EXPECT_TRUE(MoveFileA((kSite + "\\sub\\b.txt").c_str(), (kSite + "\\sub\\c.txt").c_str())) << GetLastError();
    EXPECT_FALSE(MoveFileA((kSite + "\\sub\\c.txt").c_str(), (kSite + "\\a.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExA((kSite + "\\sub\\c.txt").c_str(), (kSite + "\\a.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        << GetLastError();
    // These are the bytes written to b.txt at the start, so the file itself came through both
    // moves.
    EXPECT_EQ(Read(kSite + "\\a.txt"), "bb");
    EXPECT_EQ(Listed(kSite + "\\sub\\*"), std::vector<std::string>{});
    // The folder moves with copy.txt inside it, and back again so that the deletions below find it
    // under its old name.
    EXPECT_TRUE(MoveFileA((kSite + "\\new").c_str(), (kSite + "\\sub\\new").c_str())) << GetLastError();
    EXPECT_TRUE(MoveFileA((kSite + "\\sub\\new").c_str(), (kSite + "\\new").c_str())) << GetLastError();

    DWORD sectors = 0, bytes = 0, free = 0, total = 0;
    EXPECT_TRUE(GetDiskFreeSpaceA((kSite + "\\").c_str(), &sectors, &bytes, &free, &total)) << GetLastError();
    // The file goes first: RemoveDirectoryA takes only an empty folder.
    EXPECT_TRUE(DeleteFileA((kSite + "\\new\\copy.txt").c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryA((kSite + "\\new").c_str())) << GetLastError();
    EXPECT_FALSE(Exists(kSite + "\\new"));
}

// A tree beneath the root goes folder by folder through the folders' own
// handles; what cannot go (a read-only file, a file held open without sharing
// deletion) stays with the folders that hold it, and the answer says so.
// (What else goes first depends on the order the folder lists its entries.)
TEST_F(WindowsConfinementTest, ATreeIsDeletedThroughItsFolders) {
    const std::string tree = kSite + "\\tree";
    // Runs once per round, so each starts from a full tree. Parents are listed before their
    // children, as CreateDirectoryW makes only the last folder of a path. A failing ASSERT_TRUE
    // leaves just the lambda, which therefore has to return nothing.
    auto make = [&]() {
        for (const char *folder : {"", "\\one", "\\one\\two", "\\empty"})
            CreateDirectoryW(Wide(tree + folder).c_str(), nullptr);
        for (const char *file : {"\\x.txt", "\\one\\y.txt", "\\one\\two\\z.txt"})
            ASSERT_TRUE(Write(tree + file, "t"));
    };
    make();
    EXPECT_TRUE(FlorrimDeleteTreeA((tree + "\\").c_str())) << GetLastError();
    EXPECT_FALSE(Exists(tree));

    struct {
        const char *what;
        const char *kept; // the file that stays, under the tree
        bool readOnly;    // else held open without delete sharing
    } cases[] = {
        {"a read-only file", "\\one\\two\\z.txt", true},
        {"a file held open", "\\one\\y.txt", false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        make();
        const std::string kept = tree + each.kept;
        HANDLE held = INVALID_HANDLE_VALUE;
        if (each.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(Wide(kept).c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = CreateFileW(Wide(kept).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        EXPECT_FALSE(FlorrimDeleteTreeA(tree.c_str()));
        // This works even while the file is held, because the holder only reads and shares
        // reading, and so does Read.
        EXPECT_EQ(Read(kept), "t");
        EXPECT_TRUE(Exists(tree));
        // With the obstacle gone, the same call must finish the job. That shows that the obstacle
        // was the reason for the refusal, and that a partly deleted tree can be deleted later.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SetFileAttributesW(Wide(kept).c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(FlorrimDeleteTreeA(tree.c_str())) << GetLastError();
        EXPECT_FALSE(Exists(tree));
    }
    // A file is not a tree.
    EXPECT_FALSE(FlorrimDeleteTreeA((kSite + "\\a.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_EQ(Read(kSite + "\\a.txt"), "a");
}

// A confined copy shares as the plain function does: the source is read sharing
// everything, an existing target written in place sharing reading and writing.
TEST_F(WindowsConfinementTest, ACopySharesAsThePlainCopyShares) {
    const std::string source = kSite + "\\source.txt", target = kSite + "\\target.txt";
    // Each row is a handle held on one of the two files, and whether the copy should succeed
    // beside it. For example, "target read sharing reading" fails because the copy needs to write
    // and the holder does not allow it; with FILE_SHARE_WRITE added, the row above it succeeds.
    struct {
        const char *what;
        bool onSource;
        DWORD access, share;
        bool copies;
    } cases[] = {
        {"source written by a handle sharing reading", true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, true},
        {"source held for deleting", true, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"source read sharing nothing", true, GENERIC_READ, 0, false},
        {"target written by a handle sharing writing", false, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, true},
        {"target read sharing reading and writing", false, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"target read sharing reading", false, GENERIC_READ, FILE_SHARE_READ, false},
        {"target held for deleting", false, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        // Both files are written afresh, as an earlier round may have copied over the target; the
        // differing contents show at the end whether a copy took place.
        ASSERT_TRUE(Write(source, "new"));
        ASSERT_TRUE(Write(target, "old"));
        HANDLE held = CreateFileW(Wide(each.onSource ? source : target).c_str(), each.access, each.share, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
        const BOOL copied = CopyFileA(source.c_str(), target.c_str(), FALSE);
        // Kept at once, before a later call can change the last error.
        const DWORD error = GetLastError();
        EXPECT_EQ(copied != FALSE, each.copies) << error;
        if (!each.copies) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        // A holder that reads the target reads the copy: it was written, not replaced.
        if (each.copies && !each.onSource && (each.access & GENERIC_READ) != 0) {
            char bytes[8];
            DWORD got = 0;
            EXPECT_TRUE(ReadFile(held, bytes, sizeof bytes, &got, nullptr));
            EXPECT_EQ(std::string(bytes, got), "new");
        }
        // Closed before Read, which a holder that does not share reading would keep out: the row
        // sharing only writing would give "(missing)".
        CloseHandle(held);
        EXPECT_EQ(Read(target), each.copies ? "new" : "old");
    }
    // Copying a file onto itself must fail with the contents whole; had the target been emptied
    // for writing first, the Read below would not find "new".
    EXPECT_FALSE(CopyFileA(source.c_str(), source.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Read(source), "new");
    // TearDown does not know these two names, and left in the root they would appear in the exact
    // listings other tests expect.
    DeleteFileW(Wide(source).c_str());
    DeleteFileW(Wide(target).c_str());
}

TEST_F(WindowsConfinementTest, PathsOutsideTheRootAreRefused) {
    // Three spellings of one folder. From site\sub, the first ".." leads to site and the second to
    // the base folder, so the text begins with the root although the path ends outside it.
    for (const std::string &outside : {kOutside, kSite + "\\..\\outside", kSite + "\\sub\\..\\..\\outside"}) {
        SCOPED_TRACE(outside);
        const std::string canary = outside + "\\canary.txt";
        HANDLE file = CreateFileA(canary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        file = CreateFileA((outside + "\\made.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        WIN32_FIND_DATAA entry;
        EXPECT_EQ(FindFirstFileA((outside + "\\*").c_str(), &entry), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(FindFirstFileA(canary.c_str(), &entry), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(GetFileAttributesA(canary.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(SetFileAttributesA(canary.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(CreateDirectoryA((outside + "\\made").c_str(), nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // Copies and moves are tried in both directions, since either path alone must be enough
        // for a refusal.
        EXPECT_FALSE(CopyFileA(canary.c_str(), (kSite + "\\copied.txt").c_str(), TRUE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(CopyFileA((kSite + "\\a.txt").c_str(), (outside + "\\made.txt").c_str(), TRUE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(MoveFileA((kSite + "\\a.txt").c_str(), (outside + "\\made.txt").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(MoveFileExA(canary.c_str(), (kSite + "\\moved.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(DeleteFileA(canary.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(FlorrimDeleteTreeA(outside.c_str()));
        // Checked within the loop, so that a failure is reported with the spelling that caused it.
        ExpectOutsideUnchanged();
        EXPECT_EQ(Read(kSite + "\\a.txt"), "a");
        EXPECT_FALSE(Exists(kSite + "\\copied.txt"));
        EXPECT_FALSE(Exists(kSite + "\\moved.txt"));
    }
}

TEST_F(WindowsConfinementTest, TheRootIsNotRemovedOrRenamedInAnySpelling) {
    char shortName[MAX_PATH] = "";
    GetShortPathNameA(kSite.c_str(), shortName, MAX_PATH);
    // Each of these names the root itself, so a comparison of text alone would miss most of them:
    // a trailing backslash, a dot, a way down and back up, and other letter case. The short 8.3
    // name joins them if the system gives one; when the call fails the buffer stays empty and is
    // left out.
    std::vector<std::string> spellings{kSite, kSite + "\\", kSite + "\\.", kSite + "\\sub\\..", kBase + "\\SITE"};
    if (shortName[0] != '\0') spellings.push_back(shortName);
    for (const std::string &root : spellings) {
        SCOPED_TRACE(root);
        EXPECT_FALSE(RemoveDirectoryA(root.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(MoveFileA(root.c_str(), (kBase + "\\renamed").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // Here the target lies beneath the root, so the refusal has to come from the source being
        // the root.
        EXPECT_FALSE(MoveFileExA(root.c_str(), (kSite + "\\sub\\inside").c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(DeleteFileA(root.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(Read(kSite + "\\a.txt"), "a");
    EXPECT_FALSE(Exists(kBase + "\\renamed"));
}

// A link (or junction) inside the root that leads out: nothing is reached through it, and it goes as a link.
class LinkOutTest : public WindowsConfinementTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkOutTest, ALinkLeadingOutIsNotFollowed) {
    const std::string link = kSite + "\\link";
    const bool junction = GetParam();
    const bool made = junction ? MakeJunction(link, kOutside)
                               : CreateSymbolicLinkW(Wide(link).c_str(), Wide(kOutside).c_str(),
                                                     SYMBOLIC_LINK_FLAG_DIRECTORY) != FALSE;
    // The unwrapped Exists follows the link, so this confirms that it really leads to the canary.
    // Without that, the refusals below would prove nothing, and the test is skipped.
    if (!made || !Exists(link + "\\canary.txt")) {
        // Read before RemoveDirectoryW, which may set an error of its own. The removal clears away
        // a link or empty folder that was made but leads nowhere.
        const DWORD error = GetLastError();
        RemoveDirectoryW(Wide(link).c_str());
        const std::string why = made ? std::string("the call answered success, yet nothing leads through it")
                                     : "error " + std::to_string(error);
        GTEST_SKIP() << "no " << (junction ? "junction" : "symbolic link") << " to a folder could be made here (" << why
                     << "); Wine 8 makes neither";
    }
    const std::string canary = link + "\\canary.txt";
    HANDLE file = CreateFileA(canary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    WIN32_FIND_DATAA entry;
    EXPECT_EQ(FindFirstFileA((link + "\\*").c_str(), &entry), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesA(canary.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(SetFileAttributesA(canary.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA(canary.c_str()));
    EXPECT_FALSE(CreateDirectoryA((link + "\\made").c_str(), nullptr));
    EXPECT_FALSE(CopyFileA((kSite + "\\a.txt").c_str(), (link + "\\made.txt").c_str(), TRUE));
    EXPECT_FALSE(MoveFileA((kSite + "\\a.txt").c_str(), (link + "\\made.txt").c_str()));
    ExpectOutsideUnchanged();
    // The link itself lies in the root: it is listed, and removed as a link.
    EXPECT_EQ(Listed(kSite + "\\*"), (std::vector<std::string>{"a.txt", "link", "sub"}));
    EXPECT_TRUE(RemoveDirectoryA(link.c_str())) << GetLastError();
    EXPECT_FALSE(Exists(link));
    // Checked again because removing the link must not touch the folder it points to.
    ExpectOutsideUnchanged();
}

// Bool() runs the test with false for the symbolic link and true for the junction; the lambda puts
// the kind in the test's name in place of a number.
INSTANTIATE_TEST_SUITE_P(Kinds, LinkOutTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "Junction" : "SymbolicLink");
});

} // namespace
