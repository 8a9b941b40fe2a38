// Windows' share-mode rule, case by case: every pair of opens on one file, and deleting, moving and copying a file
// that is open in each way.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// The three kinds of access that sharing counts, each with the share flag that lets it in.
struct Kind {
    char letter;
    DWORD access;
    DWORD share;
};
constexpr Kind kKinds[] = {
    {'R', GENERIC_READ, FILE_SHARE_READ},
    {'W', GENERIC_WRITE, FILE_SHARE_WRITE},
    {'D', DELETE, FILE_SHARE_DELETE},
};

// An open: which kinds it asks for (bits 0-2, in kKinds' order) and which it shares.
struct Mode {
    unsigned access;
    unsigned share;
};

DWORD DesiredAccess(Mode mode) {
    DWORD access = 0;
    for (unsigned k = 0; k < 3; ++k) {
        if ((mode.access & (1u << k)) != 0) access |= kKinds[k].access;
    }
    return access;
}

DWORD ShareMode(Mode mode) {
    DWORD share = 0;
    for (unsigned k = 0; k < 3; ++k) {
        if ((mode.share & (1u << k)) != 0) share |= kKinds[k].share;
    }
    return share;
}

std::string Letters(unsigned kinds) {
    std::string text;
    for (unsigned k = 0; k < 3; ++k) {
        text += (kinds & (1u << k)) != 0 ? kKinds[k].letter : '-';
    }
    return text;
}

std::string Name(Mode mode) { return "access " + Letters(mode.access) + " share " + Letters(mode.share); }

// Every access (none, each kind, every combination) with every share mode.
std::vector<Mode> AllModes() {
    std::vector<Mode> modes;
    for (unsigned access = 0; access < 8; ++access) {
        for (unsigned share = 0; share < 8; ++share) {
            modes.push_back({access, share});
        }
    }
    return modes;
}

// The rule as "Creating and Opening Files" gives it: an open succeeds only when
// the access it asks for is within the share mode of every handle already on
// the file, and the access of each of those is within its share mode. An open
// asking for none of the three (attributes only) neither checks nor counts.
bool WindowsAllows(Mode existing, Mode wanted) {
    if (existing.access == 0 || wanted.access == 0) return true;
    return (wanted.access & ~existing.share) == 0 && (existing.access & ~wanted.share) == 0;
}

// DeleteFileA, and MoveFileA for its source and a replaced target, open the
// file for delete access: they stand while the file is open only by handles
// that share deleting.
constexpr Mode kDeleting{4, 7};
// CopyFileA reads its source sharing everything: it copies a file another
// handle writes while sharing reading, or holds for deleting.
constexpr Mode kCopyReading{1, 7};
// It writes an existing target in place, sharing reading and writing: a
// handle that shares writing keeps its file and sees the copy.
constexpr Mode kCopyWriting{2, 1 | 2};

class ShareMatrix : public ::testing::Test {
protected:
    std::string At(const std::string &name) const { return scratch_.Join(name); }

    // A fresh file, and a handle on it opened as `mode`.
    Handle Hold(const std::string &name, Mode mode) {
        EXPECT_TRUE(WriteFileBytes(At(name), "contents")) << LastHelperError();
        Handle held = OpenHandle(At(name), DesiredAccess(mode), ShareMode(mode));
        EXPECT_TRUE(held.valid()) << Name(mode) << " on a file nobody holds: " << LastError();
        return held;
    }

    // Records a case whose answer is not the one expected.
    void Check(const std::string &what, bool expected, bool succeeded) {
        long error = LastError();
        if (succeeded == expected && (succeeded || error == ERROR_SHARING_VIOLATION)) return;
        mismatches_.push_back(what + ": expected " + (expected ? "success" : "32") + ", got " +
                              (succeeded ? "success" : std::to_string(error)));
    }

    void ExpectNoMismatch() {
        std::string listed;
        for (size_t i = 0; i < mismatches_.size() && i < 40; ++i)
            listed += "\n  " + mismatches_[i];
        EXPECT_TRUE(mismatches_.empty()) << mismatches_.size() << " cases differ from Windows' rule:" << listed;
    }

    void CopyBeside(Mode held);

    ScratchFolder scratch_;
    std::vector<std::string> mismatches_;
};

TEST_F(ShareMatrix, SecondOpenOfEveryPair) {
    const std::vector<Mode> modes = AllModes();
    int allowed = 0;
    for (Mode first : modes) {
        Handle held = Hold("pair.txt", first);
        if (!held.valid()) continue;
        for (Mode second : modes) {
            bool expected = WindowsAllows(first, second);
            allowed += expected ? 1 : 0;
            Handle opened = OpenHandle(At("pair.txt"), DesiredAccess(second), ShareMode(second));
            Check(Name(first) + ", then " + Name(second), expected, opened.valid());
        }
    }
    ExpectNoMismatch();
    std::printf("note: Windows allows %d of the %zu pairs\n", allowed, modes.size() * modes.size());
}

// The rule holds for each handle on the file, not only the first.
TEST_F(ShareMatrix, ThirdOpenMeetsBothHandles) {
    struct {
        Mode first, second, third;
    } cases[] = {
        // Two readers that share everything, then a writer that shares reading: both let it in.
        {{1, 7}, {1, 7}, {2, 1}},
        // A reader sharing reading and writing, a writer sharing everything: a second writer
        // needs the reader's sharing of writing, and shares reading for the reader.
        {{1, 3}, {2, 7}, {2, 3}},
        // The second handle does not share deleting: a delete open is refused whatever the first shares.
        {{1, 7}, {1, 3}, {4, 7}},
        // The third does not share writing, which the second has.
        {{1, 7}, {2, 7}, {1, 5}},
    };
    for (const auto &each : cases) {
        std::string what = Name(each.first) + ", " + Name(each.second) + ", then " + Name(each.third);
        Handle first = Hold("three.txt", each.first);
        Handle second = OpenHandle(At("three.txt"), DesiredAccess(each.second), ShareMode(each.second));
        ASSERT_TRUE(second.valid()) << what << ": " << LastError();
        Handle third = OpenHandle(At("three.txt"), DesiredAccess(each.third), ShareMode(each.third));
        Check(what, WindowsAllows(each.first, each.third) && WindowsAllows(each.second, each.third), third.valid());
    }
    ExpectNoMismatch();
}

TEST_F(ShareMatrix, DeleteFileOfAnOpenFile) {
    for (Mode held : AllModes()) {
        std::string file = At("deleted.txt");
        bool expected = WindowsAllows(held, kDeleting);
        {
            Handle open = Hold("deleted.txt", held);
            Check("DeleteFileA beside " + Name(held), expected, DeleteFileA(file.c_str()));
        }
        // Once the handle is closed the name is gone, or the file is whole.
        if (expected) {
            EXPECT_FALSE(PathExists(file)) << Name(held);
        } else {
            EXPECT_EQ(ReadFileBytes(file), "contents") << Name(held);
        }
    }
    ExpectNoMismatch();
}

TEST_F(ShareMatrix, MoveFileOfAnOpenFile) {
    for (Mode held : AllModes()) {
        std::string file = At("source.txt");
        std::string moved = At("moved.txt");
        bool expected = WindowsAllows(held, kDeleting);
        {
            Handle open = Hold("source.txt", held);
            Check("MoveFileA beside " + Name(held), expected, MoveFileA(file.c_str(), moved.c_str()));
        }
        EXPECT_EQ(ReadFileBytes(expected ? moved : file), "contents") << Name(held);
        EXPECT_EQ(PathExists(file), !expected) << Name(held);
        DeleteFileA(moved.c_str());
    }
    ExpectNoMismatch();
}

// Windows replaces no file that is open (ERROR_ACCESS_DENIED, whatever the
// handle shares); the POSIX layer refuses one open with access and answers
// ERROR_SHARING_VIOLATION, as for every other file in use.
TEST_F(ShareMatrix, MoveFileOverAnOpenTarget) {
    for (Mode held : AllModes()) {
        if (held.access == 0) continue;
        SCOPED_TRACE(Name(held));
        std::string target = At("target.txt");
        ASSERT_TRUE(WriteFileBytes(At("new.txt"), "new")) << LastHelperError();
        {
            Handle open = Hold("target.txt", held);
            EXPECT_FALSE(MoveFileExA(At("new.txt").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
            EXPECT_TRUE(LastError() == ERROR_ACCESS_DENIED || LastError() == ERROR_SHARING_VIOLATION) << LastError();
        }
        EXPECT_EQ(ReadFileBytes(target), "contents");
        EXPECT_EQ(ReadFileBytes(At("new.txt")), "new");
    }
}

// CopyFileA opens an existing target for writing as kCopyWriting: it fails
// while a handle on the target does not share writing, or has access the copy
// does not share (deleting).
TEST_F(ShareMatrix, CopyFileOverAnOpenTarget) {
    for (Mode held : AllModes()) {
        std::string target = At("target.txt");
        ASSERT_TRUE(WriteFileBytes(At("new.txt"), "new")) << LastHelperError();
        bool expected = WindowsAllows(held, kCopyWriting);
        {
            Handle open = Hold("target.txt", held);
            Check("CopyFileA over " + Name(held), expected, CopyFileA(At("new.txt").c_str(), target.c_str(), FALSE));
            // The holder's file is the one written, not one left behind under no name.
            if (expected && (held.access & 1) != 0) {
                char bytes[16];
                DWORD got = 0;
                EXPECT_TRUE(ReadFile(open.get(), bytes, sizeof bytes, &got, nullptr)) << Name(held);
                EXPECT_EQ(std::string(bytes, got), "new") << "read through the handle " << Name(held);
            }
        }
        EXPECT_EQ(ReadFileBytes(target), expected ? "new" : "contents") << Name(held);
    }
    ExpectNoMismatch();
}

// Copies a file held open as `held` and records whether that went as Windows' rule says.
void ShareMatrix::CopyBeside(Mode held) {
    std::string copy = At("copy.txt");
    bool expected = WindowsAllows(held, kCopyReading);
    {
        Handle open = Hold("original.txt", held);
        Check("CopyFileA beside " + Name(held), expected, CopyFileA(At("original.txt").c_str(), copy.c_str(), TRUE));
    }
    if (expected) {
        EXPECT_EQ(ReadFileBytes(copy), "contents") << Name(held);
    } else {
        EXPECT_FALSE(PathExists(copy)) << Name(held);
    }
    DeleteFileA(copy.c_str());
}

TEST_F(ShareMatrix, CopyFileOfAnOpenSource) {
    for (Mode held : AllModes())
        CopyBeside(held);
    ExpectNoMismatch();
}

} // namespace
} // namespace florrim::test
