// Deleting a folder with everything in it, each entry reached through its folder's descriptor.
//
// An entry is looked at (fstatat) and removed (unlinkat) relative to the open
// folder that holds it, and a subfolder is opened with O_NOFOLLOW from there,
// so a folder that is swapped for a link after it was looked at is never
// entered: nothing outside the tree can be reached, and no path is walked
// twice.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <stdlib.h>

#include <algorithm>

#include "platform/posix/beneath.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/current_folder.h"
#include "platform/posix/entries.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Outcome {
    bool removed = true;
    DWORD error = ERROR_SUCCESS;

    void Failed(DWORD why) {
        if (removed) error = why;
        removed = false;
    }
};

bool IsDotEntry(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// The names of one folder, each ending in NUL and preceded by the d_type the
// folder read gave. Kept with malloc, apart from the module's allocator, like
// a search's names.
class NameList {
public:
    NameList() = default;
    ~NameList() {
        free(text_);
        free(offsets_);
    }
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;

    bool Add(const char *name, unsigned char type) {
        size_t length = strlen(name) + 2;
        if (used_ + length > capacity_) {
            size_t capacity = capacity_ == 0 ? 4096 : capacity_ * 2;
            while (capacity < used_ + length)
                capacity *= 2;
            auto *grown = static_cast<char *>(realloc(text_, capacity));
            if (grown == nullptr) return false;
            text_ = grown;
            capacity_ = capacity;
        }
        if (count_ == slots_) {
            size_t slots = slots_ == 0 ? 64 : slots_ * 2;
            auto *grown = static_cast<size_t *>(realloc(offsets_, slots * sizeof(size_t)));
            if (grown == nullptr) return false;
            offsets_ = grown;
            slots_ = slots;
        }
        text_[used_] = static_cast<char>(type);
        memcpy(text_ + used_ + 1, name, length - 1);
        offsets_[count_++] = used_ + 1;
        used_ += length;
        return true;
    }

    void Sort() {
        const char *text = text_;
        std::sort(offsets_, offsets_ + count_, [text](size_t a, size_t b) { return ListsBefore(text + a, text + b); });
    }

    size_t Count() const { return count_; }
    const char *At(size_t i) const { return text_ + offsets_[i]; }
    unsigned char TypeAt(size_t i) const { return static_cast<unsigned char>(text_[offsets_[i] - 1]); }

private:
    char *text_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
    size_t *offsets_ = nullptr;
    size_t count_ = 0;
    size_t slots_ = 0;
};

// The names in the folder open as `folderFd`, in listing order.
bool NamesIn(int folderFd, NameList *names) {
    int listFd = SystemCalls().openat(folderFd, ".", kFolderFlags, 0);
    if (listFd < 0) return false;
    DIR *folder = SystemCalls().fdopendir(listFd);
    if (folder == nullptr) {
        ErrnoKeeper keep;
        SystemCalls().close(listFd);
        return false;
    }
    bool read = true;
    for (;;) {
        errno = 0;
        struct dirent *entry = SystemCalls().readdir(folder);
        if (entry == nullptr) {
            read = errno == 0;
            break;
        }
        if (IsDotEntry(entry->d_name)) continue;
        if (!names->Add(entry->d_name, entry->d_type)) {
            errno = ENOMEM;
            read = false;
            break;
        }
    }
    {
        ErrnoKeeper keep;
        SystemCalls().closedir(folder);
    }
    if (read) names->Sort();
    return read;
}

bool EmptyFolder(int folderFd, Outcome *outcome);

// Removes the folder `name` of `parentFd` with its contents; false when it stays.
bool RemoveOpenFolder(int parentFd, const char *name, int fd, Outcome *outcome);

bool RemoveFolder(int parentFd, const char *name, Outcome *outcome) {
    int fd = SystemCalls().openat(parentFd, name, kFolderFlags, 0);
    if (fd < 0) {
        if (errno == ENOENT) return true; // gone meanwhile
        outcome->Failed(Win32ErrorFromErrno(errno));
        return false;
    }
    return RemoveOpenFolder(parentFd, name, fd, outcome);
}

bool RemoveOpenFolder(int parentFd, const char *name, int fd, Outcome *outcome) {
    bool emptied = EmptyFolder(fd, outcome);
    SystemCalls().close(fd);
    if (!emptied) return false;
    if (SystemCalls().unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        outcome->Failed(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno));
        return false;
    }
    return true;
}

// Removes a file, link or special file `name` of `folderFd`, as DeleteFileA would.
void RemoveOther(int folderFd, const char *name, const struct stat &status, Outcome *outcome) {
    if (!S_ISLNK(status.st_mode)) {
        // Root passes every check, so the read-only attribute is enforced here.
        if ((status.st_mode & S_IWUSR) == 0) return outcome->Failed(ERROR_ACCESS_DENIED);
        ItemLock lock;
        if (S_ISREG(status.st_mode) && !lock.Take(folderFd, name, kDeleteClaim)) {
            return outcome->Failed(GetLastError());
        }
        std::lock_guard<std::mutex> guard(RegistryMutex());
        if (ConflictsLocked(status.st_dev, status.st_ino, kDeleteClaim)) {
            return outcome->Failed(ERROR_SHARING_VIOLATION);
        }
        if (SystemCalls().unlinkat(folderFd, name, 0) != 0 && errno != ENOENT) {
            outcome->Failed(Win32ErrorFromErrno(errno));
        }
        return;
    }
    // A link goes as a link, whatever it leads to.
    if (SystemCalls().unlinkat(folderFd, name, 0) != 0 && errno != ENOENT) {
        outcome->Failed(Win32ErrorFromErrno(errno));
    }
}

enum class Fast { kDone, kFolderStays, kLookUp };

// An entry the folder read called a regular file or a folder, removed without
// looking it up first: a file is opened (never through a link) and its open
// descriptor tells its mode and identity, which the checks of RemoveOther need;
// a folder is opened as one with O_NOFOLLOW, which is the check itself. When
// the entry turns out to be something else (swapped since the read), or a
// file cannot be opened, kLookUp sends it the slower way.
Fast RemoveByType(int folderFd, const char *name, unsigned char type, Outcome *outcome) {
    if (type == DT_DIR) {
        int fd = SystemCalls().openat(folderFd, name, kFolderFlags, 0);
        if (fd < 0) {
            if (errno == ENOENT) return Fast::kDone; // gone meanwhile
            if (errno == ENOTDIR || errno == ELOOP) return Fast::kLookUp;
            outcome->Failed(Win32ErrorFromErrno(errno));
            return Fast::kFolderStays;
        }
        return RemoveOpenFolder(folderFd, name, fd, outcome) ? Fast::kDone : Fast::kFolderStays;
    }
    if (type != DT_REG) return Fast::kLookUp;
    int fd = SystemCalls().openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT ? Fast::kDone : Fast::kLookUp;
    struct Closer {
        int fd;
        ~Closer() { SystemCalls().close(fd); }
    } closer{fd};
    struct stat status;
    if (SystemCalls().fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Fast::kLookUp;
    // Root passes every check, so the read-only attribute is enforced here.
    if ((status.st_mode & S_IWUSR) == 0) {
        outcome->Failed(ERROR_ACCESS_DENIED);
        return Fast::kDone;
    }
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        if (ConflictsLocked(status.st_dev, status.st_ino, kDeleteClaim)) {
            outcome->Failed(ERROR_SHARING_VIOLATION);
            return Fast::kDone;
        }
    }
    if (!TakeClaim(fd, kDeleteClaim, true)) {
        outcome->Failed(GetLastError());
        return Fast::kDone;
    }
    std::lock_guard<std::mutex> guard(RegistryMutex());
    if (ConflictsLocked(status.st_dev, status.st_ino, kDeleteClaim)) {
        outcome->Failed(ERROR_SHARING_VIOLATION);
        return Fast::kDone;
    }
    if (SystemCalls().unlinkat(folderFd, name, 0) != 0 && errno != ENOENT) {
        outcome->Failed(Win32ErrorFromErrno(errno));
    }
    return Fast::kDone;
}

// Removes everything in the folder open as `folderFd`. A subfolder that stays
// ends the work in this folder; a file that stays does not.
bool EmptyFolder(int folderFd, Outcome *outcome) {
    NameList names;
    if (!NamesIn(folderFd, &names)) {
        outcome->Failed(Win32ErrorFromErrno(errno));
        return false;
    }
    for (size_t i = 0; i < names.Count(); ++i) {
        const char *name = names.At(i);
        const Fast fast = RemoveByType(folderFd, name, names.TypeAt(i), outcome);
        if (fast == Fast::kDone) continue;
        if (fast == Fast::kFolderStays) return false;
        struct stat status;
        if (SystemCalls().fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            outcome->Failed(Win32ErrorFromErrno(errno));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (!RemoveFolder(folderFd, name, outcome)) return false;
        } else {
            RemoveOther(folderFd, name, status, outcome);
        }
    }
    return true;
}

} // namespace

extern "C" BOOL WINAPI FlorrimDeleteTreeA(LPCSTR lpPathName) {
    ResolvedPath path;
    if (!ResolvePath(lpPathName, &path)) return FALSE;
    Place place;
    place.Find(path);
    struct stat status;
    if (place.Lstat(&status) != 0) {
        return Fail(errno == ENOENT ? place.MissingError() : Win32ErrorFromErrno(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        // A link to a folder goes as a link; emptying what it leads to would
        // destroy what the link only points at.
        struct stat target;
        if (place.Stat(&target) != 0 || !S_ISDIR(target.st_mode)) return Fail(ERROR_DIRECTORY);
        if (place.Unlink() != 0) return FailFromErrno();
        return TRUE;
    }
    if (!S_ISDIR(status.st_mode)) return Fail(ERROR_DIRECTORY);
    // The current folder could not be removed, nor the folders above it: the
    // tree is left whole rather than emptied round them.
    if (HoldsCurrentFolder(status)) return Fail(ERROR_SHARING_VIOLATION);
    int fd = place.Open(kFolderFlags, 0);
    if (fd < 0) return FailFromErrno();
    Outcome outcome;
    bool emptied = EmptyFolder(fd, &outcome);
    SystemCalls().close(fd);
    if (!emptied) return Fail(outcome.error);
    // The confinement root is emptied but stays: it is not the page's to remove.
    if (place.IsRoot()) return Fail(ERROR_ACCESS_DENIED);
    if (place.Rmdir() != 0) {
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno));
    }
    if (!outcome.removed) return Fail(outcome.error);
    return TRUE;
}
