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

namespace florrim::posix {

// Whether `a` and `b` are equal once ASCII capitals are taken as small letters.
bool EqualIgnoringCase(const char *a, const char *b);

// Reads the folder open as `folderFd` (an O_PATH descriptor serves) for an
// entry named `name` but for letter case, and writes that entry's name over
// `name`, which keeps its length. Answers 1 when one was found; 0, with errno
// ENOENT, when none was (or the folder may be passed through but not read, so
// that only exact names can be found in it); -1 with errno set when reading
// the folder failed otherwise.
int FindIgnoringCase(int folderFd, char *name);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_LETTER_CASE_H
