// Names looked up without regard to ASCII letter case, as Windows looks them up.
//
// Beneath a confinement root the layer finds a path piece that does not exist
// as written by reading its folder for a name that differs only in the case of
// ASCII letters. The exact name is always tried first, so that a hit costs
// nothing more, and so that a folder holding both "A" and "a" keeps finding
// each. Among several names that match only ignoring case, the first in byte
// order ("A" before "a") is the one found, so that the answer does not depend
// on the order the folder happens to be read in.
#ifndef FLORRIM_PLATFORM_POSIX_LETTER_CASE_H
#define FLORRIM_PLATFORM_POSIX_LETTER_CASE_H

#include <sys/types.h>
#include <time.h>

namespace florrim::posix {

// Reads the folder open as `folderFd` (an O_PATH descriptor serves) for an
// entry named `name` but for letter case, and writes that entry's name over
// `name`, which keeps its length. Answers 1 when one was found; 0, with errno
// ENOENT, when none was (or the folder may be passed through but not read, so
// that only exact names can be found in it); -1 with errno set when reading
// the folder failed otherwise.
int FindIgnoringCase(int folderFd, char *name);

// A folder the layer has just made as `name` in the folder open as
// `parentFd`: this thread knows it to be empty without reading it.
void NoteFolderMade(int parentFd, const char *name);

// Forgets every folder this thread keeps the names of (another root is in force).
void ForgetFolders();

// A change the layer makes itself in a folder (an entry made, removed or
// renamed), told to this thread's index of the folder's names so that the
// next lookup need not read the folder again. Made before the change; Made()
// after it succeeded.
class OwnChange {
public:
    explicit OwnChange(int folderFd);
    OwnChange(const OwnChange &) = delete;
    OwnChange &operator=(const OwnChange &) = delete;

    // The change is made: `removed` is gone, `added` is there (either may be null).
    void Made(const char *removed, const char *added);
    // An entry renamed from one folder to another, or within one.
    static void Moved(OwnChange *from, const char *fromName, OwnChange *to, const char *toName);

private:
    int folderFd_;
    bool tracked_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    struct timespec before_ = {0, 0};
};

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_LETTER_CASE_H
