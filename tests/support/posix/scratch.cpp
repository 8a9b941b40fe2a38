// Scratch folders and file helpers on POSIX: Windows-form paths mapped to the real ones by hand.
#include "tests/support/scratch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace florrim::test {
namespace {

// Shared by the helpers below. A failing helper overwrites it and a succeeding one leaves it
// alone, so the text describes the latest recorded failure and means something only straight after
// a helper has failed.
std::string lastError;

// Reads errno, so it belongs right after the failing call. It returns false so that a bool helper
// can record the failure and return in one statement.
bool Failed(const std::string &what, const std::string &path) {
    lastError = what + " " + path + ": " + strerror(errno);
    return false;
}

// Expects an absolute path: /tmp/x becomes C:\tmp\x, which NativeFromWindowsForm turns back into
// /tmp/x.
std::string WindowsPath(const std::string &posixPath) {
    std::string result = "C:" + posixPath;
    for (char &c : result) {
        if (c == '/') c = '\\';
    }
    return result;
}

// Removes everything below the open folder `fd`, then closes it. Links are
// removed, never followed; folders are made writable first so that their
// entries can go even when the tests made them read-only.
bool EmptyFolder(int fd) {
    // On success the stream owns fd and closedir closes it; only when this call fails must fd be
    // closed by hand.
    DIR *folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return false;
    }
    // One failure makes the final answer false but does not stop the loop, so as much as possible
    // is still removed.
    bool ok = true;
    while (struct dirent *entry = readdir(folder)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat status;
        // Without following links, a link to a folder is seen as a link and goes to the plain
        // unlinkat below, leaving its target untouched.
        if (fstatat(dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            fchmodat(dirfd(folder), name, 0700, 0);
            // O_NOFOLLOW makes the open fail if the name has become a link since it was looked at.
            int child = openat(dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The recursive call takes over child and closes it on every path, so there is no
            // close here.
            if (child < 0 || !EmptyFolder(child)) ok = false;
            if (unlinkat(dirfd(folder), name, AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirfd(folder), name, 0) != 0) {
            ok = false;
        }
    }
    closedir(folder);
    return ok;
}

bool RemoveTree(const std::string &posixPath) {
    chmod(posixPath.c_str(), 0700);
    int fd = open(posixPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool emptied = EmptyFolder(fd);
    // rmdir comes first in the condition, so it is tried even when emptying reported a failure;
    // success needs both.
    return rmdir(posixPath.c_str()) == 0 && emptied;
}

// An unset, empty or relative TMPDIR falls back to /tmp.
std::string DefaultBase() {
    const char *base = getenv("TMPDIR");
    return (base != nullptr && base[0] == '/') ? base : "/tmp";
}

} // namespace

// On failure path_ stays empty and whyNotReady_ holds the reason. Only kDefault also fails the
// test; for kOtherFileSystem the caller decides what a missing second file system means.
ScratchFolder::ScratchFolder(Place place) {
    std::string base = DefaultBase();
    if (place == Place::kOtherFileSystem) {
        struct stat defaultStatus;
        if (stat(base.c_str(), &defaultStatus) != 0) {
            whyNotReady_ = "the default scratch base " + base + " cannot be looked at";
            return;
        }
        base.clear();
        for (const char *candidate : {"/dev/shm", "/run/shm", "/var/tmp"}) {
            struct stat status;
            // A different st_dev is what makes a candidate another file system; a /var/tmp on the
            // same device as the default base is passed over.
            if (stat(candidate, &status) == 0 && S_ISDIR(status.st_mode) && status.st_dev != defaultStatus.st_dev &&
                access(candidate, W_OK) == 0) {
                base = candidate;
                break;
            }
        }
        if (base.empty()) {
            whyNotReady_ = "no writable file system other than the one holding " + DefaultBase();
            return;
        }
    }
    std::string pattern = base + "/florrim-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    if (mkdtemp(&pattern[0]) == nullptr) {
        whyNotReady_ = "cannot make a folder in " + base + ": " + strerror(errno);
        if (place == Place::kDefault) ADD_FAILURE() << whyNotReady_;
        return;
    }
    // The full path, with no link in it, as the code under test will see it.
    char *real = realpath(pattern.c_str(), nullptr);
    path_ = WindowsPath(real != nullptr ? real : pattern);
    free(real);
}

ScratchFolder::~ScratchFolder() {
    // An empty path_ means the constructor made no folder, so there is nothing to remove.
    if (path_.empty()) return;
    if (!RemoveTree(NativeFromWindowsForm(path_))) {
        ADD_FAILURE() << "could not remove the scratch folder " << path_ << ": " << strerror(errno);
    }
}

// C:\a\b names /a/b, as in the platform layer.
std::string NativeFromWindowsForm(const std::string &path) {
    std::string result = path;
    // Whatever the drive letter, it is dropped. A path without one only has its separators turned:
    // sub\a.txt becomes sub/a.txt.
    if (result.size() >= 2 && result[1] == ':') result.erase(0, 2);
    for (char &c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

const std::string &LastHelperError() { return lastError; }

bool RunningUnderWine() { return false; }

bool WriteFileBytes(const std::string &path, const std::string &bytes) {
    std::string real = NativeFromWindowsForm(path);
    int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Failed("cannot create", path);
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so each pass continues from done; an interrupted
        // call is simply repeated.
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            close(fd);
            return Failed("cannot write", path);
        }
        done += static_cast<size_t>(put);
    }
    if (close(fd) != 0) return Failed("cannot close", path);
    return true;
}

std::optional<std::string> ReadFileBytes(const std::string &path) {
    std::string real = NativeFromWindowsForm(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Failed("cannot open", path);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Recorded before close, which could change errno.
            Failed("cannot read", path);
            close(fd);
            return std::nullopt;
        }
        // Zero bytes mean the end of the file, so an empty file gives an empty string, while
        // nullopt is kept for failures.
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool PathExists(const std::string &path) {
    struct stat status;
    return lstat(NativeFromWindowsForm(path).c_str(), &status) == 0;
}

// Makes one level only: a missing parent or an existing entry of that name is a failure.
bool MakeFolder(const std::string &path) {
    if (mkdir(NativeFromWindowsForm(path).c_str(), 0777) != 0) return Failed("cannot make folder", path);
    return true;
}

bool SetReadOnly(const std::string &path, bool readOnly) {
    std::string real = NativeFromWindowsForm(path);
    struct stat status;
    if (stat(real.c_str(), &status) != 0) return Failed("cannot look at", path);
    mode_t mode = status.st_mode & 07777;
    // Read-only clears all three write bits, but writable gives back only the owner's: 0666
    // becomes 0444, then 0644.
    mode = readOnly ? (mode & ~0222) : (mode | S_IWUSR);
    if (chmod(real.c_str(), mode) != 0) return Failed("cannot change the mode of", path);
    return true;
}

// The target need not exist. POSIX links do not record whether they lead to a folder, so
// targetIsFolder changes nothing here.
bool MakeSymbolicLink(const std::string &link, const std::string &target, bool targetIsFolder) {
    // A Windows-form absolute target is mapped; a relative one only has its separators turned.
    std::string written = NativeFromWindowsForm(target);
    if (symlink(written.c_str(), NativeFromWindowsForm(link).c_str()) != 0) return Failed("cannot link", link);
    return true;
}

bool SetModificationTime(const std::string &path, const LocalTime &time) {
    struct tm local {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1; // let the zone's rules at that date decide
    time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1)) {
        lastError = "the local time cannot be represented";
        return false;
    }
    // The access time is given as it is rather than left out: bindfs sets the
    // modification time to now when the access time is UTIME_OMIT.
    struct stat status;
    if (stat(NativeFromWindowsForm(path).c_str(), &status) != 0) return Failed("cannot look at", path);
    struct timespec times[2];
    times[0] = status.st_atim;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, NativeFromWindowsForm(path).c_str(), times, 0) != 0) {
        return Failed("cannot set the time of", path);
    }
    return true;
}

bool MakeSparseFile(const std::string &path, std::uint64_t size) {
    std::string real = NativeFromWindowsForm(path);
    int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Failed("cannot create", path);
    // Growing the file by ftruncate writes no data; the new range reads as zeros, so even a huge
    // size is quick to make.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return Failed("cannot extend", path);
    }
    if (close(fd) != 0) return Failed("cannot close", path);
    return true;
}

} // namespace florrim::test
