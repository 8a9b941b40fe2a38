// Where a request's path leads in the site: a page, a file, or nothing that may be served.
//
// The path (already percent-decoded once, as the HTTP library gives it) is
// taken as a location from the site root and goes through the same
// SiteResolver as every location in a page, so the confinement rules are one
// set: a refusal is Forbidden, an entry that does not exist is Missing. A
// folder stands for its index.html (Missing without one; folders are never
// listed), and a folder asked for without its trailing '/' is sent there
// (Redirect) so that the index's relative links work. A file whose name ends
// in one of the page extensions (letter case ignored) is a Page.
//
// Some entries of the site are never served, though pages still read and
// write them through the tags: those whose path from the root has a piece
// beginning with '.', those under a private pattern, and the admin token
// file and the state folder where they lie inside the site. A request for
// one is Missing, as for a file that does not exist, so that an answer never
// tells that it is there. It is decided on the path as resolved ('.' and
// '..' applied, letter case found) and again with every link followed, so no
// spelling of the path and no link inside the site leads to it.
#ifndef FLORRIM_HOST_SERVER_SITE_MAP_H
#define FLORRIM_HOST_SERVER_SITE_MAP_H

#include "host/site_resolver.h"

#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

struct SiteTarget {
    enum class Kind { Page, File, Redirect, Missing, Forbidden };
    Kind kind = Kind::Missing;
    std::string nativePath; // Page and File
    std::string reason;     // Forbidden: the resolver's reason, for the server's own log only
};

// What the site never serves besides entries whose names begin with '.'.
struct SitePrivacy {
    // Paths from the site root: '*' stands for any run of characters within a
    // piece, a piece "**" for any number of pieces; ASCII letter case is
    // ignored. A path is private when it, or a folder it lies in, matches.
    std::vector<std::string> patterns{"/private/**"};
    std::string tokenFile;   // native; empty when there is none
    std::string stateFolder; // native; empty when there is none
};

// Whether a path from the site root ("/a/b.txt") or a folder it lies in
// matches the pattern (see SitePrivacy).
bool MatchesPrivatePattern(std::string_view pattern, std::string_view path);
// Why a pattern cannot be used; empty when it can.
std::string PrivatePatternProblem(std::string_view pattern);

class SiteMap {
public:
    // extensions such as ".html"; the site root must be an existing folder.
    bool Open(const std::string &siteRoot, std::vector<std::string> pageExtensions, const SitePrivacy &privacy,
              std::string *error);

    SiteTarget Find(const std::string &decodedPath) const;
    // Whether a file the server opened really lies in the site and may be
    // served: the path of the open handle, checked after the open, so that a
    // link swapped in between the resolver's check and the open is caught.
    bool Holds(const std::string &finalPath) const;
    // Why Holds refused: the file lies in the site but is never served (a
    // link to a private file: answered as missing), or outside it (forbidden).
    bool HoldsPrivate(const std::string &finalPath) const;
    // Whether a native path, as written (and, throughLink, with its links
    // followed), is one the site never serves.
    bool IsPrivate(const std::string &nativePath, bool throughLink = true) const;
    bool IsPage(const std::string &nativePath) const;

    const std::string &Root() const { return root_; }
    // The resolver of locations from the site root, opened once.
    const SiteResolver &Resolver() const { return resolver_; }

private:
    // The same question for one form of the path, against the root of that form.
    bool IsPrivateBelow(const NativePath &root, const NativePath &path) const;

    std::string root_;
    NativePath lexicalRoot_;
    NativePath realRoot_;
    std::vector<std::string> patterns_;
    // Each as written and with its links followed (when it exists).
    std::vector<NativePath> privateEntries_;
    SiteResolver resolver_;
    std::vector<std::string> pageExtensions_;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_SITE_MAP_H
