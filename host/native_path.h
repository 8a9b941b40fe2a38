// Native paths taken apart and put together: the root, the pieces, lexical '.' and '..'.
#ifndef FLORRIM_HOST_NATIVE_PATH_H
#define FLORRIM_HOST_NATIVE_PATH_H

#include <string>
#include <vector>

namespace florrim::host {

// An absolute native path as its root ("/", "C:\", "\\server\share\") and its
// pieces, with "." removed and ".." applied by text (".." at the root stays at
// the root, as the systems do).
struct NativePath {
    std::string root;
    std::vector<std::string> pieces;

    // A path given on the command line or by the system: relative paths are
    // taken from the current folder. Windows accepts '/' as well as '\'.
    static NativePath FromText(const std::string &text);
    std::string Text() const;
    // The path of a piece below this one.
    NativePath Child(const std::string &piece) const;
    NativePath Parent() const;
    std::string Name() const { return pieces.empty() ? std::string() : pieces.back(); }

    // Whether `inner` is this path or lies below it (letter case ignored where
    // the file system ignores it).
    bool Contains(const NativePath &inner) const;
};

// Whether two names are the same to this file system.
bool SameName(const std::string &a, const std::string &b);

} // namespace florrim::host

#endif // FLORRIM_HOST_NATIVE_PATH_H
