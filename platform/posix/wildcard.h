// Which names a search pattern finds, as Windows matches them.
#ifndef FLORRIM_PLATFORM_POSIX_WILDCARD_H
#define FLORRIM_PLATFORM_POSIX_WILDCARD_H

#include <stddef.h>

namespace florrim::posix {

// A pattern of FindFirstFileA's last piece, turned once into the expression
// the file system matches names against. Windows rewrites '?' as DOS_QM ('>'),
// a '.' before '?' or '*' as DOS_DOT ('"') and a '*' before '.' as DOS_STAR
// ('<'); a pattern may also hold those three itself. Then:
//   '*'  any run of characters;
//   '<'  any run that does not take the name's last dot;
//   '>'  one character, or none at a dot or at the end of the name;
//   '"'  a dot, or nothing at the end of the name;
// and every other character itself, ASCII letters without regard to case.
// So "*.*" finds every name, "a.*" finds "a", "a?" finds "a" and "a?.txt"
// finds "a.txt". Trailing dots and spaces are gone from the piece before it
// gets here, as from every piece of a path.
class SearchPattern {
public:
    // `pattern` must outlive the object. `driveRoot`: the folder searched is
    // a drive's root, which lists no "." or "..".
    SearchPattern(const char *pattern, bool driveRoot);

    // Whether the search lists an entry of this name.
    bool Lists(const char *name) const;

private:
    char expression_[260];
    size_t length_ = 0;
    bool everything_ = false; // "*": no need to look at the name
    bool driveRoot_ = false;
};

// Whether `name` matches `expression` (already in the file system's form above).
bool MatchesExpression(const char *expression, size_t length, const char *name);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_WILDCARD_H
