// Scratch folders for tests that touch the file system, and small helpers to set up and inspect files in them.
//
// Every test that touches the disk makes its own ScratchFolder and works only
// inside it:
//
//   ScratchFolder scratch;
//   std::string file = scratch.Join("a.txt");        // C:\tmp\florrim-XXXXXX\a.txt
//   ASSERT_TRUE(WriteFileBytes(file, "abc"));
//   ... exercise the code under test with `file` ...
//   EXPECT_EQ(ReadFileBytes(file), "abc");
//
// Paths are Windows-form throughout: on Linux "C:" followed by the absolute
// path with '/' turned into '\' (the platform layer maps any drive to /); under
// Wine or Windows the real Windows path. The helpers reach the disk through the
// operating system directly, never through the code under test, so a test's
// set-up and its checks do not depend on what it tests.
//
// A helper that fails answers false (or nothing) and leaves the reason in
// LastHelperError(); tests ASSERT on the answer.
#ifndef FLORRIM_TESTS_SUPPORT_SCRATCH_H
#define FLORRIM_TESTS_SUPPORT_SCRATCH_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace florrim::test {

class ScratchFolder {
public:
    enum class Place {
        kDefault,
        // On a different file system from kDefault (a different volume under
        // Windows), where the machine has one; see IsReady().
        kOtherFileSystem,
    };

    // Makes a fresh, empty folder. A folder that cannot be made is reported
    // with ADD_FAILURE for kDefault; for kOtherFileSystem it is not ready.
    explicit ScratchFolder(Place place = Place::kDefault);
    // Removes the folder and everything in it: read-only files, links (never
    // followed), FIFOs, read-only folders.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // Whether the folder was made; when not, WhyNotReady() says why (for GTEST_SKIP).
    bool IsReady() const { return !path_.empty(); }
    const std::string &WhyNotReady() const { return whyNotReady_; }

    // The folder's Windows-form path, without a trailing separator.
    const std::string &Path() const { return path_; }
    // Path() + '\' + relative.
    std::string Join(const std::string &relative) const;

private:
    std::string path_;
    std::string whyNotReady_;
};

// a + '\' + b, with exactly one separator between them.
std::string JoinPath(const std::string &a, const std::string &b);

// A scratch path in Windows form ("C:\tmp\x") in the operating system's own
// form ("/tmp/x" on POSIX; unchanged on Windows), for code that takes native
// paths, such as the host's.
std::string NativeFromWindowsForm(const std::string &windowsFormPath);

// Why the last helper below failed, in words.
const std::string &LastHelperError();

// Creates or replaces a file with exactly these bytes.
bool WriteFileBytes(const std::string &path, const std::string &bytes);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string &path);
// Whether anything (a file, folder or link, even a dangling one) has this path.
bool PathExists(const std::string &path);
// The names in a folder, sorted, without . and ..; none when it cannot be listed.
std::vector<std::string> NamesIn(const std::string &folder);
// Makes one folder (its parent must exist).
bool MakeFolder(const std::string &path);
// Sets or clears the read-only attribute (on POSIX: clears or sets the write bits).
bool SetReadOnly(const std::string &path, bool readOnly);
// Makes a symbolic link at `link` that leads to `target` (a path as written in
// the link, relative to the link's folder or absolute). False where links
// cannot be made (Windows without the privilege); tests skip visibly then.
bool MakeSymbolicLink(const std::string &link, const std::string &target, bool targetIsFolder);

// A calendar time in the machine's local zone.
struct LocalTime {
    int year, month, day, hour, minute, second;
};
// Sets a file's last-write time to the given local time (the zone's rules at
// that date decide the offset).
bool SetModificationTime(const std::string &path, const LocalTime &time);

// Makes a file of `size` bytes, all zero, taking (where the file system allows)
// almost no disk space.
bool MakeSparseFile(const std::string &path, std::uint64_t size);

// Whether the tests run under Wine rather than on Windows or against the POSIX
// layer: where Wine departs from documented Windows behaviour, a test skips
// there and says why.
bool RunningUnderWine();

} // namespace florrim::test

#endif // FLORRIM_TESTS_SUPPORT_SCRATCH_H
