// Paths resolved beneath a confinement root at the moment they are used.
//
// The module hands the layer the root its host named (the real path of the
// site) when it is initialised, through FlorrimConfigurePlatform
// (platform/configuration.h), before the first file is touched. When one is set,
// every path is resolved beneath the root's open descriptor at the moment it
// is used: a folder on the way (or a link) that leads out, or a path that does
// not lie under the root at all, fails with EACCES, and the root itself cannot
// be removed or renamed. Unset or empty, every path is found as the system
// finds it, from the current folder.
//
// Beneath a root, names are found as Windows finds them, without regard to
// ASCII letter case (see letter_case.h): a piece that does not exist as
// written is the entry of its folder whose name differs only in case, and a
// name made, copied or moved onto is that entry when there is one. Names keep
// the case they have on disk. The host turns this off beside the root (the
// module passes the exact-case mode down with it; --case-sensitive); paths
// that are not confined are always looked up exactly, as the system does,
// since nothing bounds the folders a scan would read there.
//
// The root is kept by confinement_root.cpp, a path opened beneath it by
// open_beneath.cpp, and the places calls land on by place.cpp.
#ifndef FLORRIM_PLATFORM_POSIX_BENEATH_H
#define FLORRIM_PLATFORM_POSIX_BENEATH_H

#include <limits.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include "platform/posix/paths.h"
#include "platform/win32api.h"

namespace florrim::posix {

struct ConfinementRoot {
    int fd;              // the root, open as a folder; -1 when it could not be opened
    char text[PATH_MAX]; // its normalised path
    size_t length;
    bool exactCase; // names are looked up as written only
};

// The root in force, or null when paths are not confined.
const ConfinementRoot *CurrentConfinementRoot();

// Replaces the root in force (null or "" removes it): FlorrimConfigurePlatform,
// and tests that need several in one process. Not while another thread is
// inside the layer. False when the root cannot be opened; paths are then
// refused until another root is set. With `exactCase` names beneath it are
// looked up as written only.
bool SetConfinementRoot(const char *path, bool exactCase = false);

// Lets go of the folder this thread keeps for the next place (place.cpp), so
// that none found beneath an earlier root is used again.
void ForgetKeptFolder();

// Opens `relative` beneath the root: with openat2 and RESOLVE_BENEATH where
// the kernel has it, else (and for an absolute link, which openat2 refuses)
// piece by piece from the root's descriptor, following a link only when its
// target stays beneath. A link on the way (and the final piece unless
// `followLast` is false) is followed; a link out or a '..' above the root
// fails with EACCES. `flags` are open's; O_CLOEXEC is added.
int OpenBeneath(const ConfinementRoot &root, const char *relative, int flags, mode_t mode, bool followLast);

// stat() of `relative` beneath the root in force, following links beneath it.
int StatBeneath(const char *relative, struct stat *status);

// Where a path lands: the folder that holds its last piece, reached beneath
// the root, and the piece itself; unconfined, AT_FDCWD and the whole path.
// Every call goes through one walker (Do), which hands its operation that
// folder and name, so that confined or not a call is the same
// descriptor-relative system call. Each answers as the system call it stands
// for (0 or a descriptor, or -1 with errno set); when the folder could not be
// reached, every call fails with the errno of that failure, so the functions
// report what they reported when the path call failed.
class Place {
public:
    Place() = default;
    ~Place();
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

    // Finds `path` (which must outlive the place); may be called again for another.
    void Find(const ResolvedPath &path);

    // The path names the confinement root itself.
    bool IsRoot() const { return isRoot_; }
    bool Confined() const { return root_ != nullptr && !ancestor_; }

    int Lstat(struct stat *status) const;
    int Stat(struct stat *status) const;
    // Opens the entry, following a final link (beneath the root) unless
    // `flags` hold O_NOFOLLOW.
    int Open(int flags, mode_t mode) const;
    // The folder that holds the entry, open for reading (listing, syncing).
    int OpenFolder() const;
    int Mkdir(mode_t mode) const;
    int Rmdir() const;
    int Unlink() const;
    int Chmod(mode_t mode) const;
    int Statvfs(struct statvfs *status) const;
    // rename(), or renameat2() with `flags`; both places must be found under the same root.
    int RenameTo(const Place &to, unsigned int flags) const;
    int LinkTo(const Place &to) const;

    // The folder and the name to hand to a descriptor-relative call: AT_FDCWD
    // and the whole path when unconfined. Only valid when Reachable().
    int folder() const { return folder_; }
    const char *name() const { return name_; }
    bool Reachable() const { return error_ == 0; }
    // The path beneath the root ("" for the root itself), and that of the folder holding it.
    const char *Relative() const { return relative_; }
    void FolderRelative(char (&folder)[PATH_MAX]) const;

    // ERROR_FILE_NOT_FOUND when the folder exists, ERROR_PATH_NOT_FOUND otherwise.
    DWORD MissingError() const;

    // After a look at name() failed (errno says how): when it was missing and
    // letter case is ignored, the folder is read for the entry that differs
    // only in case. True when one was found, and name() (and Relative()) now
    // name it; false with errno set otherwise.
    bool FoundByCase() const;
    // The last piece as the path wrote it, before letter case found it under another.
    const char *WrittenName() const { return renamed_ ? written_ : name_; }
    bool FoundUnderOtherCase() const { return renamed_; }
    // Both places are one entry of one folder (found by letter case, maybe
    // under different spellings).
    bool SameEntry(const Place &other) const;
    // Renames this entry to `to`'s name as written: `to` is this very entry
    // spelt in other letter case.
    int ChangeCaseTo(const Place &to) const;
    // Before an entry is made under name() (the calls here that make one do
    // this themselves): makes it the name of an entry that differs only in
    // letter case, when there is one. 0, or -1 with errno set.
    int MatchBeforeMaking() const;

private:
    // How far an operation may reach besides the entries beneath the root:
    // the root and the folders above it are the host's.
    enum class Reach {
        Anywhere,     // it only looks: the folders above the root too
        Root,         // the root itself, not the folders above it (EACCES)
        BeneathOnly,  // neither (EACCES): it removes or renames
        MakesBeneath, // neither, which exist already (EEXIST)
    };
    // What an operation does to the name in its folder, for the index of the
    // folder's names that letter case keeps (letter_case.h).
    enum class NameChange { None, Made, Removed };

    // The walker. Refuses what this place cannot reach, calls `call(folder,
    // name)` (an int answer, negative on failure), calls it again when the
    // name was missing and letter case found it under another spelling, and
    // tells the folder's index what changed. Before a name is made, it is
    // matched by letter case to an entry that has it.
    template <typename Call> int Do(Reach reach, NameChange change, Call call) const;
    // The same for a call on two names, this place's and `to`'s, which it
    // makes (by a link, or by a rename that removes this one): `call(folder,
    // name, toFolder, toName)`.
    template <typename Call> int DoWith(const Place &to, bool removesThis, Call call) const;
    // 0 when an operation of `reach` may go where this place lies, else its errno.
    int RefusalFor(Reach reach) const;

    // The steps of Find: letting go of the last path's folder; the path's text
    // beneath the root (null when it is not beneath, with error_ set, or lies
    // above it); the thread's kept folder, when relative_ still leads to it;
    // the folder opened beneath the root, kept for the next path when it can be.
    void Reset(const ResolvedPath &path);
    const char *TextBeneathRoot();
    bool UseKeptFolder();
    void ReachFolder(size_t folderLength);
    int Refused() const;
    // Whether to look again after `result` of a look at the name: it was
    // missing, and an entry differing only in letter case was found.
    bool RetryByCase(int result) const;
    // After the folder could not be reached for ENOENT: finds each missing
    // piece of its path by letter case. True when every piece was found.
    bool FindFolderByCase(size_t folderLength);

    const ResolvedPath *path_ = nullptr;
    const ConfinementRoot *root_ = nullptr;
    int folder_ = -1;
    bool ownsFolder_ = false;
    bool usesKept_ = false; // the folder is the thread's kept one (see place.cpp)
    bool isRoot_ = false;
    // The path names a folder above the root: it may be looked at (folders
    // are made along a path from the drive down), nothing more.
    bool ancestor_ = false;
    int error_ = 0;
    bool ignoresCase_ = false;
    // The name was looked at (found as written, or looked for by letter case).
    mutable bool nameChecked_ = false;
    mutable bool renamed_ = false; // letter case found the name under another spelling
    mutable char written_[NAME_MAX + 1] = "";
    const char *name_ = "";
    // Letter case may rewrite pieces in place: a name and the one found for it have one length.
    mutable char relative_[PATH_MAX] = "";
};

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_BENEATH_H
