// The layer beneath a confinement root: links and '..' that lead out fail, the root itself stays.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/beneath.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

namespace fs = std::filesystem;
using florrim::posix::SystemCallOverride;
using florrim::posix::SystemCalls;
using florrim::posix::SystemCallTable;

int Openat2Missing(int, const char *, int, mode_t, unsigned long long) {
    errno = ENOSYS;
    return -1;
}

void Put(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Get(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// scratch/site is the root; scratch/outside holds a secret. Each test runs
// with openat2 and again as on a kernel without it, where the layer walks.
class Confinement : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        root = NativeFromWindowsForm(scratch.Path());
        fs::create_directories(root + "/site/d");
        fs::create_directories(root + "/outside/folder");
        Put(root + "/site/f.txt", "inside");
        Put(root + "/site/d/g.txt", "g");
        Put(root + "/outside/secret.txt", "secret");
        ASSERT_EQ(symlink("f.txt", (root + "/site/link-in").c_str()), 0);
        ASSERT_EQ(symlink("../outside", (root + "/site/link-out").c_str()), 0);
        ASSERT_EQ(symlink((root + "/site/f.txt").c_str(), (root + "/site/absolute-in").c_str()), 0);
        ASSERT_EQ(symlink((root + "/outside/secret.txt").c_str(), (root + "/site/absolute-out").c_str()), 0);
        ASSERT_EQ(symlink("../../outside", (root + "/site/d/up-out").c_str()), 0);
        ASSERT_TRUE(florrim::posix::SetConfinementRoot((root + "/site").c_str()));
        if (!GetParam()) walk.emplace(&SystemCalls().openat2, Openat2Missing);
    }
    void TearDown() override {
        walk.reset();
        florrim::posix::SetConfinementRoot(nullptr);
        EXPECT_EQ(Get(root + "/outside/secret.txt"), "secret");
        EXPECT_TRUE(fs::is_directory(root + "/outside/folder"));
        EXPECT_EQ(std::distance(fs::directory_iterator(root + "/outside"), fs::directory_iterator()), 2);
    }

public:
    std::string In(const std::string &relative) const { return "C:" + root + "/site/" + relative; }

protected:
    ScratchFolder scratch;
    std::string root;
    std::optional<SystemCallOverride<decltype(SystemCallTable::openat2)>> walk;
};

std::string ReadThrough(const std::string &path, DWORD *error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    *error = GetLastError();
    if (file == INVALID_HANDLE_VALUE) return "";
    char bytes[64];
    DWORD got = 0;
    ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    return std::string(bytes, got);
}

// A read through the layer of each path: its contents, or (null) refused with access denied.
struct ReadCase {
    const char *path;
    const char *contents;
};

template <size_t N> void ExpectReads(const Confinement &test, const ReadCase (&cases)[N]) {
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.path);
        DWORD error = 0;
        const std::string got = ReadThrough(test.In(c.path), &error);
        if (c.contents != nullptr) {
            EXPECT_EQ(got, c.contents);
        } else {
            EXPECT_EQ(got, "");
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
    }
}

TEST_P(Confinement, LinksAreFollowedOnlyWhileTheyStayBeneath) {
    const ReadCase cases[] = {
        {"link-in", "inside"},
        {"absolute-in", "inside"},
        {"d/../f.txt", "inside"},
        {"link-out/secret.txt", nullptr},
        {"absolute-out", nullptr},
        {"d/up-out/secret.txt", nullptr},
        {"../outside/secret.txt", nullptr},
    };
    ExpectReads(*this, cases);
}

TEST_P(Confinement, NothingOutsideIsListedMadeMovedCopiedOrDeleted) {
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(In("link-out/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesA(In("link-out/secret.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CreateDirectoryA(In("link-out/new").c_str(), nullptr));
    EXPECT_FALSE(DeleteFileA(In("link-out/secret.txt").c_str()));
    EXPECT_FALSE(RemoveDirectoryA(In("link-out/folder").c_str()));
    EXPECT_FALSE(MoveFileA(In("f.txt").c_str(), In("link-out/moved.txt").c_str()));
    EXPECT_FALSE(MoveFileA(In("link-out/secret.txt").c_str(), In("moved.txt").c_str()));
    EXPECT_FALSE(CopyFileA(In("link-out/secret.txt").c_str(), In("copied.txt").c_str(), TRUE));
    EXPECT_FALSE(CopyFileA(In("f.txt").c_str(), In("link-out/copied.txt").c_str(), TRUE));
    EXPECT_FALSE(SetFileAttributesA(In("link-out/secret.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(FlorrimDeleteTreeA(In("link-out/folder").c_str()));
    HANDLE made = CreateFileA(In("link-out/new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(made, INVALID_HANDLE_VALUE);
    // A path outside the root by its text, too.
    EXPECT_EQ(GetFileAttributesA(("C:" + root + "/outside/secret.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(PathExists(In("moved.txt")) || fs::exists(root + "/site/copied.txt"));
    // What lies beneath still works, links to folders inside included.
    EXPECT_TRUE(CopyFileA(In("f.txt").c_str(), In("d/copy.txt").c_str(), TRUE));
    EXPECT_TRUE(MoveFileA(In("d/copy.txt").c_str(), In("moved.txt").c_str()));
    EXPECT_EQ(Get(root + "/site/moved.txt"), "inside");
    EXPECT_NE(GetFileAttributesA(In("link-out").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST_P(Confinement, TheRootItselfIsNotRemovedRenamedOrMoved) {
    const std::string site = "C:" + root + "/site";
    for (const std::string &spelling : {site, site + "\\", site + "/.", site + "/d/.."}) {
        SCOPED_TRACE(spelling);
        EXPECT_FALSE(DeleteFileA(spelling.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(RemoveDirectoryA(spelling.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(MoveFileA(spelling.c_str(), In("renamed").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(MoveFileExA(spelling.c_str(), ("C:" + root + "/renamed").c_str(), MOVEFILE_COPY_ALLOWED));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(fs::is_directory(root + "/site"));
    }
    // A tree delete of the root empties it and says that the root stayed;
    // the link out goes as a link, and what it led to stays.
    EXPECT_FALSE(FlorrimDeleteTreeA((site + "\\").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fs::is_directory(root + "/site"));
    EXPECT_TRUE(fs::is_empty(root + "/site"));
    EXPECT_FALSE(fs::exists(root + "/renamed"));
}

// A folder found once is kept for the next path in it, but only while its
// path still leads to it: a folder put in its place is the one used.
TEST_P(Confinement, AFolderReplacedUnderItsNameIsNotTheOneUsed) {
    Put(root + "/site/d/old.txt", "old");
    EXPECT_NE(GetFileAttributesA(In("d/old.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(rename((root + "/site/d").c_str(), (root + "/site/d-old").c_str()), 0);
    fs::create_directories(root + "/site/d");
    Put(root + "/site/d/new.txt", "new");
    EXPECT_EQ(GetFileAttributesA(In("d/old.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    DWORD error = 0;
    EXPECT_EQ(ReadThrough(In("d/new.txt"), &error), "new");
    // Swapped for a link out: refused, though the folder that had the name is still open.
    fs::remove_all(root + "/site/d");
    ASSERT_EQ(symlink("../outside", (root + "/site/d").c_str()), 0);
    EXPECT_EQ(ReadThrough(In("d/secret.txt"), &error), "");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Two folders in one call: a move between them finds each.
    fs::create_directories(root + "/site/e");
    EXPECT_TRUE(MoveFileA(In("d-old/old.txt").c_str(), In("e/old.txt").c_str())) << GetLastError();
    EXPECT_TRUE(MoveFileA(In("e/old.txt").c_str(), In("d-old/back.txt").c_str())) << GetLastError();
    EXPECT_EQ(Get(root + "/site/d-old/back.txt"), "old");
}

// Every entry's d_type hidden, as some file systems give it, so that each
// entry takes the way that looks it up.
struct dirent *ReaddirWithoutTypes(DIR *folder) {
    struct dirent *entry = ::readdir(folder);
    if (entry != nullptr) entry->d_type = DT_UNKNOWN;
    return entry;
}

struct Listed {
    std::string name;
    DWORD kind; // the attributes a names-and-kinds search promises
    bool operator==(const Listed &other) const { return name == other.name && kind == other.kind; }
};

std::vector<Listed> ListWith(HANDLE (*first)(LPCSTR, LPWIN32_FIND_DATAA), const std::string &pattern) {
    constexpr DWORD kKinds = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN;
    std::vector<Listed> listed;
    WIN32_FIND_DATAA data;
    HANDLE search = first(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return listed;
    do {
        listed.push_back({data.cFileName, data.dwFileAttributes & kKinds});
    } while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(search);
    return listed;
}

TEST_P(Confinement, ANamesAndKindsSearchListsWhatTheFullOneDoes) {
    Put(root + "/site/.hidden", "h");
    Put(root + "/site/read-only.txt", "r");
    ASSERT_EQ(chmod((root + "/site/read-only.txt").c_str(), 0444), 0);
    ASSERT_EQ(mkfifo((root + "/site/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("d", (root + "/site/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink("missing", (root + "/site/dangling").c_str()), 0);
    for (bool types : {true, false}) {
        SCOPED_TRACE(types ? "with d_type" : "without d_type");
        std::optional<SystemCallOverride<decltype(SystemCallTable::readdir)>> untyped;
        if (!types) untyped.emplace(&SystemCalls().readdir, ReaddirWithoutTypes);
        for (const char *pattern : {"*", "*.txt", "link*", "d/*"}) {
            SCOPED_TRACE(pattern);
            const std::vector<Listed> full = ListWith(FindFirstFileA, In(pattern));
            ASSERT_FALSE(full.empty());
            EXPECT_EQ(ListWith(FlorrimFindFirstNamesA, In(pattern)), full);
        }
        // A link to a folder beneath the root is a folder; one that leads out is not, as in the full search.
        const std::vector<Listed> links = ListWith(FlorrimFindFirstNamesA, In("link-*"));
        ASSERT_EQ(links.size(), 3u);
        EXPECT_EQ(links[1].name, "link-out");
        EXPECT_EQ(links[1].kind, static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
        EXPECT_EQ(links[2].name, "link-to-folder");
        EXPECT_EQ(links[2].kind, static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    }
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FlorrimFindFirstNamesA(In("link-out/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    chmod((root + "/site/read-only.txt").c_str(), 0644);
}

// Beneath the root a piece that is missing as written is the entry of its
// folder whose name differs only in letter case. A link found so is a link
// still, followed only while it stays beneath.
TEST_P(Confinement, LinksFoundByLetterCaseAreStillJudgedBeneath) {
    const ReadCase cases[] = {
        {"LINK-IN", "inside"},     {"Absolute-In", "inside"},        {"D/G.TXT", "g"},
        {"D/../F.TXT", "inside"},  {"LINK-OUT/secret.txt", nullptr}, {"Link-Out/SECRET.TXT", nullptr},
        {"ABSOLUTE-OUT", nullptr}, {"D/UP-OUT/secret.txt", nullptr},
    };
    ExpectReads(*this, cases);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(In("LINK-IN").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << GetLastError();
    FindClose(search);
    EXPECT_STREQ(data.cFileName, "link-in");
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_FALSE(CreateDirectoryA(In("LINK-OUT/new").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileA(In("F.TXT").c_str(), In("Link-Out/moved.txt").c_str()));
    EXPECT_EQ(Get(root + "/site/f.txt"), "inside");
}

// Windows cannot hold two names that differ only in case in one folder; here
// they can be. The name as written is found first, and of several others the
// first in byte order.
TEST_P(Confinement, ExactNamesComeFirstThenTheFirstInByteOrder) {
    Put(root + "/site/A", "upper");
    Put(root + "/site/a", "lower");
    Put(root + "/site/aB", "aB");
    Put(root + "/site/Ab", "Ab");
    fs::create_directories(root + "/site/X");
    fs::create_directories(root + "/site/x");
    Put(root + "/site/X/f", "X/f");
    Put(root + "/site/x/f", "x/f");
    struct Case {
        const char *path;
        const char *contents;
    } cases[] = {
        {"A", "upper"}, {"a", "lower"}, {"aB", "aB"},   {"Ab", "Ab"},   {"AB", "Ab"},
        {"ab", "Ab"},   {"X/f", "X/f"}, {"x/F", "x/f"}, {"X/F", "X/f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        DWORD error = 0;
        EXPECT_EQ(ReadThrough(In(c.path), &error), c.contents) << error;
    }
    // Each of the two is an entry of its own.
    EXPECT_FALSE(MoveFileA(In("a").c_str(), In("A").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(DeleteFileA(In("a").c_str())) << GetLastError();
    EXPECT_EQ(Get(root + "/site/A"), "upper");
}

TEST_P(Confinement, AnUnnamedFileIsNotNamedOverANameInOtherCase) {
    HANDLE unnamed = FlorrimCreateUnnamedFileA(("C:" + root + "/site/D").c_str());
    if (unnamed == INVALID_HANDLE_VALUE && GetLastError() == ERROR_NOT_SUPPORTED) {
        GTEST_SKIP() << "no unnamed files on this file system";
    }
    ASSERT_NE(unnamed, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_FALSE(FlorrimNameUnnamedFileA(unnamed, In("d/G.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(FlorrimNameUnnamedFileA(unnamed, In("D/new.txt").c_str())) << GetLastError();
    CloseHandle(unnamed);
    EXPECT_EQ(Get(root + "/site/d/g.txt"), "g");
    EXPECT_TRUE(fs::exists(root + "/site/d/new.txt"));
    EXPECT_FALSE(fs::exists(root + "/site/d/G.txt"));
}

// FLORRIM_CASE_SENSITIVE beside the root: names are found only as written,
// as they are without a root.
TEST_P(Confinement, ARootThatKeepsLetterCaseFindsNamesOnlyAsWritten) {
    ASSERT_TRUE(florrim::posix::SetConfinementRoot((root + "/site").c_str(), true));
    EXPECT_EQ(GetFileAttributesA(In("F.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(In("D/g.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    HANDLE made = CreateFileA(In("F.TXT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(made);
    EXPECT_TRUE(fs::exists(root + "/site/F.TXT"));
    EXPECT_EQ(Get(root + "/site/f.txt"), "inside");
    ASSERT_TRUE(florrim::posix::SetConfinementRoot(nullptr));
    EXPECT_EQ(GetFileAttributesA(In("D/g.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(Resolution, Confinement, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Openat2") : std::string("Walk");
                         });

// Without a root, a tree delete reaches every entry through its folder and
// removes links as links, never what they lead to.
TEST(TreeDelete, RemovesLinksAsLinksAndRefusesReadOnlyFiles) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    const std::string root = NativeFromWindowsForm(scratch.Path());
    fs::create_directories(root + "/tree/a/b");
    fs::create_directories(root + "/kept");
    Put(root + "/kept/k.txt", "k");
    Put(root + "/tree/a/b/x.txt", "x");
    ASSERT_EQ(symlink("../../kept", (root + "/tree/a/to-kept").c_str()), 0);
    ASSERT_EQ(symlink((root + "/kept/k.txt").c_str(), (root + "/tree/file-link").c_str()), 0);
    EXPECT_TRUE(FlorrimDeleteTreeA(("C:" + root + "/tree").c_str())) << GetLastError();
    EXPECT_FALSE(fs::exists(root + "/tree"));
    EXPECT_EQ(Get(root + "/kept/k.txt"), "k");

    fs::create_directories(root + "/ro/sub");
    Put(root + "/ro/sub/locked.txt", "l");
    Put(root + "/ro/z.txt", "z");
    ASSERT_EQ(chmod((root + "/ro/sub/locked.txt").c_str(), 0444), 0);
    EXPECT_FALSE(FlorrimDeleteTreeA(("C:" + root + "/ro").c_str()));
    EXPECT_TRUE(fs::exists(root + "/ro/sub/locked.txt"));
    // The subfolder that stayed ends the work in its folder, as a listing-order walk does.
    EXPECT_TRUE(fs::exists(root + "/ro/z.txt"));
    chmod((root + "/ro/sub/locked.txt").c_str(), 0644);
}

// Whether the folder read names each entry's kind or not, the delete refuses
// the same files and removes links as links.
TEST(TreeDelete, TheKindFromTheFolderReadChangesNothing) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    const std::string root = NativeFromWindowsForm(scratch.Path());
    for (bool types : {true, false}) {
        SCOPED_TRACE(types ? "with d_type" : "without d_type");
        std::optional<SystemCallOverride<decltype(SystemCallTable::readdir)>> untyped;
        if (!types) untyped.emplace(&SystemCalls().readdir, ReaddirWithoutTypes);
        fs::create_directories(root + "/kept/inner");
        Put(root + "/kept/k.txt", "k");
        fs::create_directories(root + "/tree/a/b");
        Put(root + "/tree/a/b/x.txt", "x");
        Put(root + "/tree/open.txt", "o");
        Put(root + "/tree/read-only.txt", "r");
        Put(root + "/tree/plain.txt", "p");
        ASSERT_EQ(chmod((root + "/tree/read-only.txt").c_str(), 0444), 0);
        ASSERT_EQ(mkfifo((root + "/tree/pipe").c_str(), 0644), 0);
        ASSERT_EQ(symlink("../kept", (root + "/tree/a/to-kept").c_str()), 0);
        ASSERT_EQ(symlink((root + "/kept/k.txt").c_str(), (root + "/tree/file-link").c_str()), 0);
        HANDLE open = CreateFileA(("C:" + root + "/tree/open.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(open, INVALID_HANDLE_VALUE);

        EXPECT_FALSE(FlorrimDeleteTreeA(("C:" + root + "/tree").c_str()));
        std::vector<std::string> left;
        for (const auto &entry : fs::directory_iterator(root + "/tree"))
            left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"open.txt", "read-only.txt"}));
        EXPECT_EQ(Get(root + "/kept/k.txt"), "k");
        EXPECT_TRUE(fs::is_directory(root + "/kept/inner"));

        CloseHandle(open);
        ASSERT_EQ(chmod((root + "/tree/read-only.txt").c_str(), 0644), 0);
        EXPECT_TRUE(FlorrimDeleteTreeA(("C:" + root + "/tree").c_str())) << GetLastError();
        EXPECT_FALSE(fs::exists(root + "/tree"));
    }
}

} // namespace
} // namespace florrim::test
