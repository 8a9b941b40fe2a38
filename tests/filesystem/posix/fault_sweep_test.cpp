// The system-call fault sweep: the write-mode replace, append, copy, move and tree delete, run once with call 1
// failing, once with call 2, ... until a run makes no failing call; every run is reported truly and leaves old-or-new.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "filesystem/open_file.h"
#include "platform/posix/beneath.h"
#include "platform/posix/syscalls.h"
#include "tests/filesystem/fs_test_util.h"
#include "tests/support/posix/posix_helpers.h"
#include "tests/support/scratch.h"

using florrim::filesystem::CopyToFile;
using florrim::filesystem::OpenFile;
using florrim::filesystem::OpenMode;
using florrim::filesystem::ReplaceContentsOutcome;
using florrim::filesystem::ReplaceFileContents;

namespace florrim::test {
namespace {

using florrim::posix::DefaultSystemCalls;
using florrim::posix::SystemCalls;
using florrim::posix::SystemCallTable;

using Names = std::vector<std::string>;

// The sweep's counter: the call numbered failAt fails; 0 fails none.
long failAt = 0;
long callsMade = 0;
bool injected = false;

template <typename MemberType, MemberType Member, int kErrno, bool kReleases> struct Counted;

// Each entry of the table, counted: the chosen call fails as the kernel
// would (-1 or a null pointer, with errno), every other goes to the real call.
template <typename R, typename... A, R (*SystemCallTable::*Member)(A...), int kErrno, bool kReleases>
struct Counted<R (*SystemCallTable::*)(A...), Member, kErrno, kReleases> {
    static R Call(A... arguments) {
        if (failAt != 0 && ++callsMade == failAt) {
            injected = true;
            // A failing close still releases the descriptor (Linux frees it
            // whatever close reports), and with it the file's lock.
            if constexpr (kReleases) {
                (DefaultSystemCalls().*Member)(arguments...);
            }
            errno = kErrno;
            if constexpr (std::is_pointer_v<R>) {
                return nullptr;
            } else {
                return static_cast<R>(-1);
            }
        }
        return (DefaultSystemCalls().*Member)(arguments...);
    }
};

// A write fails as on a full disk, every other call with an I/O error.
#define FLORRIM_COUNTED(name)                                                                                          \
    table.name = &Counted<decltype(&SystemCallTable::name), &SystemCallTable::name, EIO, false>::Call

// Every entry replaced for the object's lifetime. The size check makes an
// entry added to the table fail to build here until the sweep counts it too.
class FailNthCall {
public:
    explicit FailNthCall(long n) : saved_(SystemCalls()) {
        SystemCallTable table = saved_;
        table.close = &Counted<decltype(&SystemCallTable::close), &SystemCallTable::close, EIO, true>::Call;
        FLORRIM_COUNTED(read);
        table.write = &Counted<decltype(&SystemCallTable::write), &SystemCallTable::write, ENOSPC, false>::Call;
        FLORRIM_COUNTED(lseek);
        FLORRIM_COUNTED(fstat);
        FLORRIM_COUNTED(fstatat);
        FLORRIM_COUNTED(statx);
        FLORRIM_COUNTED(ofdlock);
        FLORRIM_COUNTED(ftruncate);
        FLORRIM_COUNTED(fsync);
        FLORRIM_COUNTED(fchmod);
        FLORRIM_COUNTED(fchmodat);
        FLORRIM_COUNTED(futimens);
        FLORRIM_COUNTED(setfl);
        FLORRIM_COUNTED(renameat2);
        FLORRIM_COUNTED(copy_file_range);
        FLORRIM_COUNTED(fdopendir);
        FLORRIM_COUNTED(readdir);
        table.closedir = &Counted<decltype(&SystemCallTable::closedir), &SystemCallTable::closedir, EIO, true>::Call;
        FLORRIM_COUNTED(getcwd);
        FLORRIM_COUNTED(openat);
        FLORRIM_COUNTED(openat2);
        FLORRIM_COUNTED(mkdirat);
        FLORRIM_COUNTED(unlinkat);
        FLORRIM_COUNTED(linkat);
        FLORRIM_COUNTED(readlinkat);
        FLORRIM_COUNTED(fstatvfs);
        FLORRIM_COUNTED(fstatfs);
        static_assert(sizeof(SystemCallTable) == 28 * sizeof(void (*)()),
                      "a system call was added to the table: count it in the sweep");
        failAt = n;
        callsMade = 0;
        injected = false;
        SystemCalls() = table;
    }
    ~FailNthCall() {
        SystemCalls() = saved_;
        failAt = 0;
    }
    FailNthCall(const FailNthCall &) = delete;
    FailNthCall &operator=(const FailNthCall &) = delete;

private:
    SystemCallTable saved_;
};

#undef FLORRIM_COUNTED

// What one sweep saw.
struct SweepFigures {
    long runs = 0;
    long failedRuns = 0;
    long toleratedFaults = 0; // a call failed, yet the operation could still complete and said so
};

// Runs prepare, then run with call n failing, for n = 1, 2, ... until a run
// makes no failing call. run answers whether the operation reported success;
// a reported success must leave what completed() checks, a reported failure
// what failed() checks.
SweepFigures Sweep(const char *what, const std::function<void()> &prepare, const std::function<bool()> &run,
                   const std::function<void()> &completed, const std::function<void()> &failed) {
    SweepFigures figures;
    for (long n = 1; n < 100000; ++n) {
        SCOPED_TRACE(std::string(what) + ", system call " + std::to_string(n) + " failing");
        prepare();
        if (::testing::Test::HasFatalFailure()) return figures;
        bool succeeded;
        bool faulted;
        {
            FailNthCall fail(n);
            succeeded = run();
            faulted = injected;
        }
        ++figures.runs;
        if (!faulted) {
            EXPECT_TRUE(succeeded) << "a run without a fault must complete";
            completed();
            break;
        }
        if (succeeded) {
            ++figures.toleratedFaults;
            completed();
        } else {
            ++figures.failedRuns;
            failed();
        }
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%s: %ld runs, %ld reported failures, %ld faults the operation could complete despite\n", what,
                figures.runs, figures.failedRuns, figures.toleratedFaults);
    return figures;
}

std::string Native(const std::string &path) { return NativeFromWindowsForm(path); }

// A tree as relative path -> bytes ("(folder)" for a folder, "-> target" for a link), read with the OS.
std::map<std::string, std::string> Snapshot(const std::string &root) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    const std::filesystem::path base(Native(root));
    for (std::filesystem::recursive_directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = std::filesystem::relative(it->path(), base).generic_string();
        if (it->is_symlink()) {
            tree[relative] = "-> " + std::filesystem::read_symlink(it->path()).generic_string();
        } else if (it->is_directory()) {
            tree[relative] = "(folder)";
        } else {
            std::string windows = root + "\\" + relative;
            for (char &c : windows) {
                if (c == '/') c = '\\';
            }
            tree[relative] = ReadFileBytes(windows).value_or("(unreadable)");
        }
    }
    return tree;
}

// Each sweep runs twice: with no confinement root, and with the fresh folder as the root.
class FaultSweepTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.IsReady()); }
    void TearDown() override { florrim::posix::SetConfinementRoot(nullptr); }

    // A fresh folder with the given files, the previous one removed; the
    // confinement root when the test is confined.
    std::string Fresh(const std::map<std::string, std::string> &files) {
        florrim::posix::SetConfinementRoot(nullptr);
        folder_ = std::make_unique<ScratchFolder>();
        EXPECT_TRUE(folder_->IsReady());
        for (const auto &[name, bytes] : files) {
            EXPECT_TRUE(WriteFileBytes(folder_->Join(name), bytes));
        }
        if (GetParam()) {
            EXPECT_TRUE(florrim::posix::SetConfinementRoot(Native(folder_->Path()).c_str()));
        }
        return folder_->Path();
    }

    ScratchFolder scratch;
    std::unique_ptr<ScratchFolder> folder_;
};

TEST_P(FaultSweepTest, WriteModeReplace) {
    const std::string oldText = "old contents";
    const std::string newText(70000, 'n');
    std::string folder, file;
    long temporariesLeft = 0;
    Sweep(
        "replace",
        [&] {
            folder = Fresh({{"page.txt", oldText}});
            file = JoinPath(folder, "page.txt");
        },
        [&] { return ReplaceFileContents(FileAt(file), Q(newText)) == ReplaceContentsOutcome::Replaced; },
        [&] {
            EXPECT_EQ(ReadFileBytes(file), newText);
            EXPECT_EQ(NamesIn(folder), Names{"page.txt"});
        },
        [&] {
            const std::optional<std::string> now = ReadFileBytes(file);
            ASSERT_TRUE(now.has_value());
            EXPECT_TRUE(*now == oldText || *now == newText) << now->size() << " bytes";
            // A temporary whose own removal was the failing call may stay;
            // the next write into the folder takes it away once it is old.
            bool left = false;
            for (const std::string &name : NamesIn(folder)) {
                if (name == "page.txt") continue;
                ASSERT_TRUE(IsTemporaryName(name)) << name;
                ASSERT_TRUE(Age(JoinPath(folder, name)));
                left = true;
            }
            if (left) {
                ++temporariesLeft;
                EXPECT_EQ(ReplaceFileContents(FileAt(file), Q("next")), ReplaceContentsOutcome::Replaced);
                EXPECT_EQ(NamesIn(folder), Names{"page.txt"});
            }
        });
    std::printf("replace: %ld failed runs left a temporary, each removed by the next write\n", temporariesLeft);
}

TEST_P(FaultSweepTest, Append) {
    const std::string oldText = "old line\r\n";
    const std::string line(70000, 'a');
    std::string folder, file;
    Sweep(
        "append",
        [&] {
            folder = Fresh({{"log.txt", oldText}});
            file = JoinPath(folder, "log.txt");
        },
        [&] {
            std::unique_ptr<QUIBOpenFile> open = OpenFile(FileAt(file), OpenMode::WriteExclusive);
            return open != nullptr && open->AppendLine(Q(line));
        },
        [&] {
            EXPECT_EQ(ReadFileBytes(file), oldText + line + "\r\n");
            EXPECT_EQ(NamesIn(folder), Names{"log.txt"});
        },
        [&] {
            EXPECT_EQ(ReadFileBytes(file), oldText) << "a failed append leaves the file as it was";
            EXPECT_EQ(NamesIn(folder), Names{"log.txt"});
        });
}

TEST_P(FaultSweepTest, Copy) {
    const std::string bytes(300000, 'c');
    std::string folder;
    Sweep(
        "copy",
        [&] {
            folder = Fresh({{"from.txt", bytes}});
        },
        [&] { return CopyToFile(FileAt(JoinPath(folder, "from.txt")), FileAt(JoinPath(folder, "to.txt"))); },
        [&] {
            EXPECT_EQ(ReadFileBytes(JoinPath(folder, "from.txt")), bytes);
            EXPECT_EQ(ReadFileBytes(JoinPath(folder, "to.txt")), bytes);
            EXPECT_EQ(NamesIn(folder), (Names{"from.txt", "to.txt"}));
        },
        [&] {
            EXPECT_EQ(ReadFileBytes(JoinPath(folder, "from.txt")), bytes);
            EXPECT_EQ(NamesIn(folder), Names{"from.txt"}) << "a failed copy leaves no part of the target";
        });
}

TEST_P(FaultSweepTest, Move) {
    const std::string bytes = "moved bytes";
    std::string folder;
    Sweep(
        "move",
        [&] {
            folder = Fresh({});
            EXPECT_TRUE(MakeFolder(JoinPath(folder, "a")));
            EXPECT_TRUE(MakeFolder(JoinPath(folder, "b")));
            EXPECT_TRUE(WriteFileBytes(JoinPath(folder, "a\\from.txt"), bytes));
        },
        [&] {
            return QUIBFileSystemItem(Q(JoinPath(folder, "a\\from.txt")))
                .MoveTo(QUIBFileSystemItem(Q(JoinPath(folder, "b\\to.txt"))));
        },
        [&] {
            EXPECT_EQ(NamesIn(JoinPath(folder, "a")), Names{});
            EXPECT_EQ(ReadFileBytes(JoinPath(folder, "b\\to.txt")), bytes);
        },
        [&] {
            EXPECT_EQ(ReadFileBytes(JoinPath(folder, "a\\from.txt")), bytes);
            EXPECT_EQ(NamesIn(JoinPath(folder, "b")), Names{});
        });
}

TEST_P(FaultSweepTest, TreeDelete) {
    // The tree holds a link to a folder outside it, which is removed as a link only.
    const std::string outside = scratch.Join("outside");
    ASSERT_TRUE(MakeFolder(outside));
    ASSERT_TRUE(WriteFileBytes(JoinPath(outside, "kept.txt"), "outside"));
    const auto outsideBefore = Snapshot(outside);
    std::string folder, tree;
    std::map<std::string, std::string> before;
    Sweep(
        "tree delete",
        [&] {
            folder = Fresh({});
            tree = JoinPath(folder, "tree");
            for (const char *sub : {"tree", "tree\\a", "tree\\a\\b", "tree\\c"}) {
                EXPECT_TRUE(MakeFolder(JoinPath(folder, sub)));
            }
            for (const char *name : {"tree\\1.txt", "tree\\a\\2.txt", "tree\\a\\b\\3.txt", "tree\\c\\4.txt"}) {
                EXPECT_TRUE(WriteFileBytes(JoinPath(folder, name), std::string("bytes of ") + name));
            }
            EXPECT_TRUE(MakeSymbolicLink(JoinPath(tree, "out"), Native(outside), true));
            before = Snapshot(tree);
        },
        [&] { return QUIBFolderSpecification(Q(tree)).Delete(); },
        [&] {
            EXPECT_FALSE(PathExists(tree));
            EXPECT_EQ(Snapshot(outside), outsideBefore);
        },
        [&] {
            // A tree delete is many steps and cannot be undone: what remains
            // is part of the tree as it was, every file in it whole.
            for (const auto &[path, bytes] : Snapshot(tree)) {
                ASSERT_EQ(before.count(path), 1u) << path;
                EXPECT_EQ(before.at(path), bytes) << path;
            }
            EXPECT_EQ(Snapshot(outside), outsideBefore);
        });
}

INSTANTIATE_TEST_SUITE_P(Roots, FaultSweepTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "Confined" : "Unconfined");
});

} // namespace
} // namespace florrim::test
