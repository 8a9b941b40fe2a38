// Names that differ only in letter case are one name, as on Windows: they are
// found, refused as existing, written through and renamed as the entry that
// is there. Run on the POSIX layer beneath a confinement root (where it finds
// names this way) and on Win32 under Wine.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

#ifndef _WIN32
#include "platform/posix/beneath.h"
#endif

namespace florrim::test {
namespace {

// Checks that a path written in other letter case reaches the entry already on disk, for
// searching, opening, creating, copying, moving and deleting. The fixture lays out header.html,
// other.txt and Sub\inner.txt, and off Windows then makes that folder the confinement root, under
// which the POSIX layer matches names this way. The tests call the Win32 functions with respelled
// paths from At, then compare the folder listing from Names and the contents from Read with what
// should be there. The listing shows a second entry or a changed spelling, which a lookup that
// ignores case would hide. TearDown takes the root off again.
class LetterCase : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_TRUE(WriteFileBytes(At("header.html"), "header")) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(At("other.txt"), "other")) << LastHelperError();
        ASSERT_TRUE(MakeFolder(At("Sub"))) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(At("Sub\\inner.txt"), "inner")) << LastHelperError();
#ifndef _WIN32
        // Set once the files exist, and given the native form of the path rather than the Windows
        // form that the tests use.
        ASSERT_TRUE(florrim::posix::SetConfinementRoot(NativeFromWindowsForm(scratch.Path()).c_str()));
#endif
    }
    void TearDown() override {
#ifndef _WIN32
        // The root is not part of the fixture object, so it would outlast this test if it stayed
        // set. The scratch folder is destroyed after TearDown, and so with no root in force.
        florrim::posix::SetConfinementRoot(nullptr);
#endif
    }

    // Public because the table lambdas below call it through a const LetterCase reference, which
    // protected access would not allow from a test's derived class.
    std::string At(const std::string &name) const { return scratch.Join(name); }

    // The names in a folder as the system lists them, sorted.
    std::vector<std::string> Names(const std::string &folder = "") const {
        // Lists through std::filesystem and not the Win32 calls, so the spelling does not depend
        // on the code under test. A folder that cannot be opened gives an empty list, which then
        // fails the comparison.
        std::vector<std::string> names;
        std::error_code error;
        const std::string native = NativeFromWindowsForm(folder.empty() ? scratch.Path() : At(folder));
        for (const auto &entry : std::filesystem::directory_iterator(native, error))
            names.push_back(entry.path().filename().string());
        // Directory order is not specified. Sorting by character value puts capitals first, so
        // "Sub" comes before "header.html".
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> Original() const { return {"Sub", "header.html", "other.txt"}; }

    // A failure comes back as text, because ASSERT macros need a function returning void; the
    // comparison in the test then fails and prints the reason. One read of 64 bytes is enough for
    // the short contents used here.
    std::string Read(const std::string &path) const {
        Handle file = OpenHandle(path, GENERIC_READ, FILE_SHARE_READ);
        if (!file.valid()) return "(not opened: " + std::to_string(LastError()) + ")";
        char bytes[64];
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr)) return "(not read)";
        return std::string(bytes, got);
    }

    ScratchFolder scratch;
};

// Looks entries up in several spellings, also through a folder in other case and back out with
// "..". The search must report the name on disk, not the one asked for.
TEST_F(LetterCase, ANameIsFoundInAnyCaseAndReportedAsOnDisk) {
    struct {
        const char *path;
        const char *found; // the name a search reports
        const char *bytes; // for a file, what it holds
    } cases[] = {
        {"HEADER.HTML", "header.html", "header"},     {"Header.html", "header.html", "header"},
        {"header.html", "header.html", "header"},     {"SUB", "Sub", nullptr},
        {"sub\\INNER.TXT", "inner.txt", "inner"},     {"SUB\\Inner.Txt", "inner.txt", "inner"},
        {"sUb\\..\\OTHER.txt", "other.txt", "other"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        EXPECT_STREQ(FindOne(At(each.path)).cFileName, each.found) << LastError();
        EXPECT_NE(GetFileAttributesA(At(each.path).c_str()), INVALID_FILE_ATTRIBUTES) << LastError();
        // Null marks the row for a folder, which has no bytes to read.
        if (each.bytes != nullptr) {
            EXPECT_EQ(Read(At(each.path)), each.bytes);
        }
    }
    // A search by pattern in a folder found by case lists the names on disk.
    EXPECT_STREQ(FindOne(At("SUB\\*.TXT")).cFileName, "inner.txt") << LastError();

    // Ignoring case must not loosen the match further: one extra letter is another name. If the
    // last part is missing the error is ERROR_FILE_NOT_FOUND; if a folder on the way is missing it
    // is ERROR_PATH_NOT_FOUND.
    struct {
        const char *path;
        long error;
    } missing[] = {{"HEADERS.HTML", ERROR_FILE_NOT_FOUND}, {"SUBS\\inner.txt", ERROR_PATH_NOT_FOUND}};
    for (const auto &each : missing) {
        SCOPED_TRACE(each.path);
        EXPECT_EQ(GetFileAttributesA(At(each.path).c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(LastError(), each.error);
    }
}

// The refusals do not share one code: CREATE_NEW and the copy give ERROR_FILE_EXISTS, while the
// moves and CreateDirectoryA give ERROR_ALREADY_EXISTS, whether a file or a folder is in the way.
TEST_F(LetterCase, MakingANameThatExistsInOtherCaseIsRefusedAsWindowsRefusesIt) {
    struct {
        const char *what;
        // A plain function pointer, so the lambdas cannot capture anything and are handed the
        // fixture instead.
        BOOL (*call)(const LetterCase &test);
        long error;
    } cases[] = {
        {"CreateFileA CREATE_NEW",
         [](const LetterCase &t) -> BOOL {
             return OpenHandle(t.At("HEADER.HTML"), GENERIC_WRITE, 0, CREATE_NEW).valid();
         },
         ERROR_FILE_EXISTS},
        {"CopyFileA failing if it exists",
         [](const LetterCase &t) { return CopyFileA(t.At("other.txt").c_str(), t.At("Header.Html").c_str(), TRUE); },
         ERROR_FILE_EXISTS},
        {"MoveFileA onto a file",
         [](const LetterCase &t) { return MoveFileA(t.At("other.txt").c_str(), t.At("HEADER.html").c_str()); },
         ERROR_ALREADY_EXISTS},
        {"MoveFileExA onto a folder",
         [](const LetterCase &t) { return MoveFileExA(t.At("other.txt").c_str(), t.At("sub").c_str(), 0); },
         ERROR_ALREADY_EXISTS},
        {"CreateDirectoryA onto a folder",
         [](const LetterCase &t) { return CreateDirectoryA(t.At("SUB").c_str(), nullptr); }, ERROR_ALREADY_EXISTS},
        {"CreateDirectoryA onto a file",
         [](const LetterCase &t) { return CreateDirectoryA(t.At("HEADER.HTML").c_str(), nullptr); },
         ERROR_ALREADY_EXISTS},
        {"CreateDirectoryA in a folder found by case",
         [](const LetterCase &t) { return CreateDirectoryA(t.At("SUB\\INNER.TXT").c_str(), nullptr); },
         ERROR_ALREADY_EXISTS},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_FALSE(each.call(*this));
        EXPECT_EQ(LastError(), each.error);
        // A refused call must leave names and contents as they were, for the source as well as the
        // target. The rows also rely on this, since they run one after another on the same files.
        EXPECT_EQ(Names(), Original());
        EXPECT_EQ(Names("Sub"), std::vector<std::string>{"inner.txt"});
        EXPECT_EQ(Read(At("header.html")), "header");
        EXPECT_EQ(Read(At("other.txt")), "other");
    }
}

TEST_F(LetterCase, WritingOntoANameInOtherCaseWritesTheEntryThatIsThere) {
    {
        // The block closes this handle before Read opens the file, since share mode 0 would refuse
        // that open.
        Handle file = OpenHandle(At("HEADER.HTML"), GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(file.valid()) << LastError();
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(file.get(), "new", 3, &put, nullptr));
    }
    EXPECT_EQ(Names(), Original());
    // CREATE_ALWAYS empties the entry it finds. Without that, writing 3 bytes over "header" would
    // leave "newder".
    EXPECT_EQ(Read(At("header.html")), "new");

    // OPEN_ALWAYS creates what it does not find, so a lookup that missed header.html would show up
    // as a fourth name in the listing.
    EXPECT_TRUE(OpenHandle(At("Header.Html"), GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS).valid()) << LastError();
    EXPECT_EQ(Names(), Original());

    // FALSE lets the copy overwrite, so the bytes of other.txt go into header.html and its
    // spelling on disk stays.
    EXPECT_TRUE(CopyFileA(At("other.txt").c_str(), At("HEADER.HTML").c_str(), FALSE)) << LastError();
    EXPECT_EQ(Names(), Original());
    EXPECT_EQ(Read(At("header.html")), "other");

    // A move that replaces: one entry is left, holding the moved file. (Which
    // spelling it keeps is the file system's; see the report of this layer.)
    ASSERT_TRUE(WriteFileBytes(At("moved.txt"), "moved")) << LastHelperError();
    EXPECT_TRUE(MoveFileExA(At("moved.txt").c_str(), At("HEADER.HTML").c_str(), MOVEFILE_REPLACE_EXISTING))
        << LastError();
    std::vector<std::string> names = Names();
    // moved.txt made four entries; the move takes its name away and replaces header.html, which
    // leaves three.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string &name) { return name == "header.html" || name == "HEADER.HTML"; }),
              1);
    EXPECT_EQ(Read(At("header.html")), "moved");
    EXPECT_FALSE(PathExists(At("moved.txt")));
}

// A move that replaces an entry named in other letter case leaves one entry,
// named as the move wrote it.
TEST_F(LetterCase, AMoveThatReplacesTakesTheNameAsWritten) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine 8.0 keeps the replaced entry's letter case";
    struct {
        const char *from, *existing, *to;
    } cases[] = {
        {"Remove Be", "Remove me", "Remove Me"},
        {"moved.txt", "OTHER.TXT", "Other.txt"},
    };
    // A row uses up to three spellings: the source, the entry to be replaced and the target. For
    // example, moved.txt moves to Other.txt while OTHER.TXT is there, and Other.txt alone must
    // remain.
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.from) + " -> " + each.to + " over " + each.existing);
        ASSERT_TRUE(MakeFolder(At("case"))) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(At(std::string("case\\") + each.from), "moved")) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(At(std::string("case\\") + each.existing), "old")) << LastHelperError();
        EXPECT_TRUE(MoveFileExA(At(std::string("case\\") + each.from).c_str(),
                                At(std::string("case\\") + each.to).c_str(), MOVEFILE_REPLACE_EXISTING))
            << LastError();
        EXPECT_EQ(Names("case"), std::vector<std::string>{each.to});
        // Searching by the replaced spelling still finds the entry, but reports the name that the
        // move gave it.
        EXPECT_STREQ(FindOne(At(std::string("case\\") + each.existing)).cFileName, each.to);
        EXPECT_EQ(Read(At(std::string("case\\") + each.to)), "moved");
        // The rows reuse the folder name "case", so it must be gone before the next one fills it.
        ASSERT_TRUE(FlorrimDeleteTreeA(At("case").c_str())) << LastError();
    }
}

// The target name already exists here, but as the very entry being moved, so the move succeeds
// even without MOVEFILE_REPLACE_EXISTING. The rows build on each other: the second renames the
// Header.HTML that the first left, so their order matters.
TEST_F(LetterCase, AMoveOntoItsOwnNameInOtherCaseChangesTheCase) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine 8 answers success and keeps the old case";
    struct {
        const char *from, *to;
        DWORD flags;
        std::vector<std::string> names;
    } cases[] = {
        {"header.html", "Header.HTML", MOVEFILE_COPY_ALLOWED, {"Header.HTML", "Sub", "other.txt"}},
        {"HEADER.html", "HEADER.HTML", MOVEFILE_REPLACE_EXISTING, {"HEADER.HTML", "Sub", "other.txt"}},
        // Written as the entry is already named: nothing changes.
        {"header.HTML", "HEADER.HTML", 0, {"HEADER.HTML", "Sub", "other.txt"}},
        {"Sub", "SUB", 0, {"HEADER.HTML", "SUB", "other.txt"}},
        {"SUB", "sub", 0, {"HEADER.HTML", "other.txt", "sub"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.from) + " -> " + each.to);
        EXPECT_TRUE(MoveFileExA(At(each.from).c_str(), At(each.to).c_str(), each.flags)) << LastError();
        // The lists are in sorted order, which is why the folder moves from the middle to the end
        // when SUB becomes sub.
        EXPECT_EQ(Names(), each.names);
    }
    // Five renames later the file still holds its bytes and the folder its inner.txt, so the
    // entries were renamed and not made anew.
    EXPECT_EQ(Read(At("header.html")), "header");
    EXPECT_EQ(Names("sub"), std::vector<std::string>{"inner.txt"});
}

// Sets, clears and deletes through spellings that differ from the one on disk, and reads the
// attribute back under the disk name to show that the real entry changed.
TEST_F(LetterCase, ChangesAndRemovalsReachTheEntryInAnyCase) {
    EXPECT_TRUE(SetFileAttributesA(At("HEADER.HTML").c_str(), FILE_ATTRIBUTE_READONLY)) << LastError();
    EXPECT_NE(GetFileAttributesA(At("header.html").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Read-only has to come off again first, because DeleteFileA refuses a read-only file.
    EXPECT_TRUE(SetFileAttributesA(At("Header.html").c_str(), FILE_ATTRIBUTE_NORMAL)) << LastError();
    EXPECT_EQ(GetFileAttributesA(At("header.html").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_TRUE(DeleteFileA(At("HEADER.HTML").c_str())) << LastError();
    // RemoveDirectoryA takes an empty folder only, so it gets a new one; Sub still holds inner.txt
    // and goes through the tree deletion instead.
    ASSERT_TRUE(MakeFolder(At("Empty"))) << LastHelperError();
    EXPECT_TRUE(RemoveDirectoryA(At("EMPTY").c_str())) << LastError();
    EXPECT_TRUE(FlorrimDeleteTreeA(At("SUB").c_str())) << LastError();
    EXPECT_EQ(Names(), std::vector<std::string>{"other.txt"});
}

} // namespace
} // namespace florrim::test
