// Where a path lands beneath the root, and the one walker through which every call on it goes.
// Kept whole: the walk, the kept folder, the letter-case retries and each call's small body
// share the Place's state, and splitting them would spread one invariant over files.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/beneath.h"
#include "platform/posix/call_fallbacks.h"
#include "platform/posix/call_helpers.h"
#include "platform/posix/letter_case.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

// Changes whenever the root does, so that a folder found beneath an earlier root is not used again.
unsigned rootGeneration = 0;

// The last folder this thread found beneath the root, kept open. Pages ask
// for many entries of one folder in a row; the folder's path is walked again
// for each (with a plain stat, which costs no descriptor), and the kept
// folder is used only while that walk still arrives at the very same folder.
// It was found beneath the root, so it still lies there: nothing that is
// beneath can be moved out by a page.
struct KeptFolder {
    int fd = -1;
    int users = 0; // places that hold it now; it is replaced only when none does
    unsigned generation = 0;
    dev_t device = 0;
    ino_t inode = 0;
    char relative[PATH_MAX] = "";

    ~KeptFolder() { Forget(); }
    void Forget() {
        if (fd >= 0) SystemCalls().close(fd);
        fd = -1;
    }
};

thread_local KeptFolder kept;

int Failed(int error) {
    errno = error;
    return -1;
}

} // namespace

void ForgetKeptFolder() {
    ++rootGeneration;
    kept.Forget();
}

Place::~Place() {
    if (ownsFolder_) SystemCalls().close(folder_);
    if (usesKept_) --kept.users;
}

void Place::Find(const ResolvedPath &path) {
    Reset(path);
    root_ = CurrentConfinementRoot();
    if (root_ == nullptr) {
        folder_ = AT_FDCWD;
        name_ = path.text;
        return;
    }
    const char *rest = TextBeneathRoot();
    if (rest == nullptr) return;
    size_t length = strlen(rest);
    memcpy(relative_, rest, length + 1);
    ignoresCase_ = !root_->exactCase;
    if (length == 0) {
        isRoot_ = true;
        folder_ = root_->fd;
        name_ = ".";
        return;
    }
    char *slash = strrchr(relative_, '/');
    if (slash == nullptr) {
        folder_ = root_->fd;
        name_ = relative_;
        return;
    }
    // The folder's path ends at the slash while it is reached.
    *slash = '\0';
    name_ = slash + 1;
    const size_t folderLength = static_cast<size_t>(slash - relative_);
    if (!UseKeptFolder()) ReachFolder(folderLength);
    *slash = '/';
}

void Place::Reset(const ResolvedPath &path) {
    if (ownsFolder_) SystemCalls().close(folder_);
    if (usesKept_) --kept.users;
    ownsFolder_ = false;
    usesKept_ = false;
    isRoot_ = false;
    ancestor_ = false;
    error_ = 0;
    ignoresCase_ = false;
    nameChecked_ = false;
    renamed_ = false;
    relative_[0] = '\0';
    path_ = &path;
}

const char *Place::TextBeneathRoot() {
    if (root_->fd < 0) {
        error_ = EACCES;
        return nullptr;
    }
    // The path must lie under the root by its text.
    const ResolvedPath &path = *path_;
    if (root_->length == 1) return path.text + 1;
    if (strncmp(path.text, root_->text, root_->length) == 0 &&
        (path.text[root_->length] == '\0' || path.text[root_->length] == '/')) {
        const char *rest = path.text + root_->length;
        return *rest == '/' ? rest + 1 : rest;
    }
    if (strncmp(root_->text, path.text, path.length) == 0 && (path.length == 1 || root_->text[path.length] == '/')) {
        ancestor_ = true;
        folder_ = AT_FDCWD;
        name_ = path.text;
        return nullptr;
    }
    error_ = EACCES;
    return nullptr;
}

bool Place::UseKeptFolder() {
    if (kept.fd < 0 || kept.generation != rootGeneration || strcmp(kept.relative, relative_) != 0) return false;
    struct stat now;
    if (SystemCalls().fstatat(root_->fd, relative_, &now, 0) != 0 || now.st_dev != kept.device ||
        now.st_ino != kept.inode) {
        return false;
    }
    folder_ = kept.fd;
    ++kept.users;
    usesKept_ = true;
    return true;
}

void Place::ReachFolder(size_t folderLength) {
    int fd = OpenBeneath(*root_, relative_, O_PATH | O_DIRECTORY, 0, true);
    if (fd < 0 && errno == ENOENT && ignoresCase_ && FindFolderByCase(folderLength)) {
        fd = OpenBeneath(*root_, relative_, O_PATH | O_DIRECTORY, 0, true);
    }
    if (fd < 0) {
        error_ = errno;
        return;
    }
    folder_ = fd;
    struct stat found;
    if (kept.users == 0 && SystemCalls().fstat(fd, &found) == 0) {
        // Kept for the next path in the same folder; this place uses it as it is.
        kept.Forget();
        kept.fd = fd;
        kept.generation = rootGeneration;
        kept.device = found.st_dev;
        kept.inode = found.st_ino;
        memcpy(kept.relative, relative_, folderLength + 1);
        ++kept.users;
        usesKept_ = true;
    } else {
        ownsFolder_ = true;
    }
}

int Place::Refused() const { return Failed(error_); }

bool Place::FindFolderByCase(size_t folderLength) {
    for (size_t start = 0; start < folderLength;) {
        size_t end = start;
        while (end < folderLength && relative_[end] != '/')
            ++end;
        // The folder that holds this piece, whose own pieces are found by now.
        int holder = root_->fd;
        if (start > 0) {
            relative_[start - 1] = '\0';
            holder = OpenBeneath(*root_, relative_, O_PATH | O_DIRECTORY, 0, true);
            relative_[start - 1] = '/';
            if (holder < 0) return false;
        }
        char after = relative_[end];
        relative_[end] = '\0';
        struct stat status;
        int found = 1;
        if (SystemCalls().fstatat(holder, relative_ + start, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            found = errno == ENOENT ? FindIgnoringCase(holder, relative_ + start) : -1;
        }
        relative_[end] = after;
        if (holder != root_->fd) {
            ErrnoKeeper keep;
            SystemCalls().close(holder);
        }
        if (found != 1) return false;
        start = end + 1;
    }
    return true;
}

bool Place::FoundByCase() const {
    if (error_ != 0 || errno != ENOENT || !ignoresCase_ || nameChecked_ || isRoot_) return false;
    nameChecked_ = true;
    char *name = relative_ + (name_ - relative_);
    size_t length = strlen(name);
    if (length > NAME_MAX) return false;
    char before[NAME_MAX + 1];
    memcpy(before, name, length + 1);
    if (FindIgnoringCase(folder_, name) != 1) return false;
    if (strcmp(before, name) != 0) {
        memcpy(written_, before, length + 1);
        renamed_ = true;
    }
    return true;
}

bool Place::RetryByCase(int result) const {
    if (result >= 0) {
        nameChecked_ = true;
        return false;
    }
    return FoundByCase();
}

int Place::MatchBeforeMaking() const {
    if (error_ != 0 || !ignoresCase_ || nameChecked_ || isRoot_) return 0;
    struct stat status;
    if (SystemCalls().fstatat(folder_, name_, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        nameChecked_ = true;
        return 0;
    }
    // Any other failure is the making call's to report.
    if (errno != ENOENT) return 0;
    // A folder that cannot be read is not made in: the name might stand twice in it.
    return FoundByCase() || errno == ENOENT ? 0 : -1;
}

bool Place::SameEntry(const Place &other) const {
    if (error_ != 0 || other.error_ != 0 || root_ == nullptr || ancestor_ || other.ancestor_ || isRoot_ ||
        other.isRoot_ || strcmp(name_, other.name_) != 0) {
        return false;
    }
    if (folder_ == other.folder_) return true;
    struct stat mine, theirs;
    return SystemCalls().fstat(folder_, &mine) == 0 && SystemCalls().fstat(other.folder_, &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

int Place::ChangeCaseTo(const Place &to) const {
    if (error_ != 0) return Refused();
    if (to.error_ != 0) return to.Refused();
    OwnChange change(folder_);
    // Without RENAME_NOREPLACE the new spelling is claimed first, so that a file
    // of exactly that name made meanwhile is never replaced.
    int result = RenameNotReplacingAt(folder_, name_, to.folder_, to.WrittenName());
    if (result == 0) change.Made(name_, to.WrittenName());
    return result;
}

int Place::RefusalFor(Reach reach) const {
    if (ancestor_) return reach == Reach::Anywhere ? 0 : reach == Reach::MakesBeneath ? EEXIST : EACCES;
    if (!isRoot_ || reach == Reach::Anywhere || reach == Reach::Root) return 0;
    return reach == Reach::MakesBeneath ? EEXIST : EACCES;
}

template <typename Call> int Place::Do(Reach reach, NameChange change, Call call) const {
    if (error_ != 0) return Refused();
    if (const int refusal = RefusalFor(reach); refusal != 0) return Failed(refusal);
    if (change == NameChange::Made && MatchBeforeMaking() != 0) return -1;
    OwnChange own(change != NameChange::None ? folder_ : -1);
    int result = call(folder_, name_);
    if (RetryByCase(result)) result = call(folder_, name_);
    if (result >= 0) {
        own.Made(change == NameChange::Removed ? name_ : nullptr, change == NameChange::Made ? name_ : nullptr);
    }
    return result;
}

template <typename Call> int Place::DoWith(const Place &to, bool removesThis, Call call) const {
    if (error_ != 0) return Refused();
    if (to.error_ != 0) return to.Refused();
    int refusal = RefusalFor(Reach::BeneathOnly);
    if (refusal == 0) refusal = to.RefusalFor(Reach::BeneathOnly);
    if (refusal != 0) return Failed(refusal);
    if (to.MatchBeforeMaking() != 0) return -1;
    OwnChange from(removesThis ? folder_ : -1);
    OwnChange onto(to.folder_);
    int result = call(folder_, name_, to.folder_, to.name_);
    if (RetryByCase(result)) result = call(folder_, name_, to.folder_, to.name_);
    if (result != 0) return result;
    if (removesThis) {
        OwnChange::Moved(&from, name_, &onto, to.name_);
    } else {
        onto.Made(nullptr, to.name_);
    }
    return 0;
}

int Place::Lstat(struct stat *status) const {
    return Do(Reach::Anywhere, NameChange::None, [status](int folder, const char *name) {
        return SystemCalls().fstatat(folder, name, status, AT_SYMLINK_NOFOLLOW);
    });
}

int Place::Stat(struct stat *status) const {
    // Unconfined the system follows links. Beneath the root most entries are
    // no link, so one look that follows none answers for them.
    const bool confined = Confined();
    const int result = Do(Reach::Anywhere, NameChange::None, [status, confined](int folder, const char *name) {
        return SystemCalls().fstatat(folder, name, status, confined ? AT_SYMLINK_NOFOLLOW : 0);
    });
    if (result != 0 || !confined || !S_ISLNK(status->st_mode)) return result;
    return StatBeneath(relative_, status);
}

int Place::Open(int flags, mode_t mode) const {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    // Beneath the root a final link is never followed by the system, which
    // would follow it out; it is followed below, beneath the root.
    const bool confined = Confined();
    const int all = flags | O_CLOEXEC | (confined ? O_NOFOLLOW : 0);
    const int fd =
        Do(writes ? Reach::Root : Reach::Anywhere, (flags & O_CREAT) != 0 ? NameChange::Made : NameChange::None,
           [all, mode](int folder, const char *name) { return SystemCalls().openat(folder, name, all, mode); });
    if (!confined || (flags & O_NOFOLLOW) != 0 || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return fd;
    // A final link was refused (O_PATH opens the link itself): it is followed beneath the root.
    if (fd >= 0 || errno != ELOOP) return fd;
    return OpenBeneath(*root_, relative_, flags, mode, true);
}

int Place::OpenFolder() const {
    if (error_ != 0) return Refused();
    if (const int refusal = RefusalFor(Reach::Root); refusal != 0) return Failed(refusal);
    // Beneath the root the folder is open already (the root stands for
    // itself, its own folder being outside); unconfined it is named by the
    // path's text.
    char folder[PATH_MAX] = ".";
    if (root_ == nullptr) path_->Parent(folder);
    return SystemCalls().openat(folder_, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

int Place::Mkdir(mode_t mode) const {
    const int result = Do(Reach::MakesBeneath, NameChange::Made,
                          [mode](int folder, const char *name) { return SystemCalls().mkdirat(folder, name, mode); });
    if (result == 0 && ignoresCase_) NoteFolderMade(folder_, name_);
    return result;
}

int Place::Rmdir() const {
    return Do(Reach::BeneathOnly, NameChange::Removed,
              [](int folder, const char *name) { return SystemCalls().unlinkat(folder, name, AT_REMOVEDIR); });
}

int Place::Unlink() const {
    return Do(Reach::BeneathOnly, NameChange::Removed,
              [](int folder, const char *name) { return SystemCalls().unlinkat(folder, name, 0); });
}

int Place::Chmod(mode_t mode) const {
    // Unconfined the system follows a final link, as it always has.
    if (!Confined()) {
        return Do(Reach::Root, NameChange::None,
                  [mode](int folder, const char *name) { return SystemCalls().fchmodat(folder, name, mode); });
    }
    // Beneath the root the entry is opened only to name it (following a link
    // beneath the root), and its mode changed through its own entry in /proc,
    // which leads to that very file.
    int fd = Open(O_PATH, 0);
    if (fd < 0) return -1;
    char byDescriptor[64];
    snprintf(byDescriptor, sizeof byDescriptor, "/proc/self/fd/%d", fd);
    int result = SystemCalls().fchmodat(AT_FDCWD, byDescriptor, mode);
    ErrnoKeeper keep;
    SystemCalls().close(fd);
    return result;
}

int Place::Statvfs(struct statvfs *status) const {
    int fd = Open(O_PATH, 0);
    if (fd < 0) return -1;
    int result = SystemCalls().fstatvfs(fd, status);
    ErrnoKeeper keep;
    SystemCalls().close(fd);
    return result;
}

int Place::RenameTo(const Place &to, unsigned int flags) const {
    return DoWith(to, true, [flags](int folder, const char *name, int toFolder, const char *toName) {
        return SystemCalls().renameat2(folder, name, toFolder, toName, flags);
    });
}

int Place::LinkTo(const Place &to) const {
    return DoWith(to, false, [](int folder, const char *name, int toFolder, const char *toName) {
        return SystemCalls().linkat(folder, name, toFolder, toName, 0);
    });
}

void Place::FolderRelative(char (&folder)[PATH_MAX]) const {
    const char *slash = isRoot_ ? nullptr : strrchr(relative_, '/');
    size_t keep = slash == nullptr ? 0 : static_cast<size_t>(slash - relative_);
    memcpy(folder, relative_, keep);
    folder[keep] = '\0';
}

DWORD Place::MissingError() const {
    if (root_ == nullptr || ancestor_) return posix::MissingError(*path_);
    return error_ == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

} // namespace florrim::posix
