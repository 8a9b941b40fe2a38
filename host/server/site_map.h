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
#ifndef FLORRIM_HOST_SERVER_SITE_MAP_H
#define FLORRIM_HOST_SERVER_SITE_MAP_H

#include "host/site_resolver.h"

#include <string>
#include <vector>

namespace florrim::host {

struct SiteTarget {
    enum class Kind { Page, File, Redirect, Missing, Forbidden };
    Kind kind = Kind::Missing;
    std::string nativePath; // Page and File
    std::string reason;     // Forbidden: the resolver's reason, for the server's own log only
};

class SiteMap {
public:
    // extensions such as ".html"; the site root must be an existing folder.
    bool Open(const std::string &siteRoot, std::vector<std::string> pageExtensions, std::string *error);

    SiteTarget Find(const std::string &decodedPath) const;
    // Whether a file the server opened really lies in the site: the path of
    // the open handle, checked after the open, so that a link swapped in
    // between the resolver's check and the open is caught.
    bool Holds(const std::string &finalPath) const;
    bool IsPage(const std::string &nativePath) const;

    const std::string &Root() const { return root_; }
    // The resolver of locations from the site root, opened once.
    const SiteResolver &Resolver() const { return resolver_; }

private:
    std::string root_;
    NativePath realRoot_;
    SiteResolver resolver_;
    std::vector<std::string> pageExtensions_;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_SITE_MAP_H
