// SiteMap: request paths through the site resolver to pages and files.
#include "host/server/site_map.h"

#include "host/os_files.h"
#include "host/text.h"

namespace florrim::host {

// Decides what a request path stands for in the site. Open must succeed first: it records the root
// both as given and with links resolved, lowers the page extensions and opens the resolver that
// Find relies on. Find sends the path through that resolver, looks at the entry it names, and
// answers a page, a file, a redirect, a refusal or nothing. Holds is the later check, made on the
// path of a file already open.
bool SiteMap::Open(const std::string &siteRoot, std::vector<std::string> pageExtensions, std::string *error) {
    if (os::InspectEntry(siteRoot) != os::EntryKind::Folder &&
        !(os::InspectEntry(siteRoot) == os::EntryKind::Link && os::RealPath(siteRoot))) {
        if (error != nullptr) *error = "the site \"" + siteRoot + "\" is not a folder";
        return false;
    }
    root_ = NativePath::FromText(siteRoot).Text();
    std::optional<std::string> real = os::RealPath(root_);
    if (!real) {
        if (error != nullptr) *error = "the site \"" + siteRoot + "\" cannot be resolved";
        return false;
    }
    realRoot_ = NativePath::FromText(*real);
    pageExtensions_ = std::move(pageExtensions);
    for (std::string &extension : pageExtensions_)
        extension = LowerAscii(extension);
    // Locations of requests all begin with '/', so the page the resolver is
    // opened for only has to lie inside the root.
    return resolver_.Open(root_, NativePath::FromText(root_).Child("index.html").Text(), error);
}

// The path is lowered here and the extensions were lowered in Open, so the comparison ignores
// ASCII case. For "/s/A.HTML" and ".html" the last 5 of 9 characters are compared, from position
// 4.
bool SiteMap::IsPage(const std::string &nativePath) const {
    const std::string lower = LowerAscii(nativePath);
    for (const std::string &extension : pageExtensions_) {
        if (lower.size() > extension.size() &&
            lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0) {
            return true;
        }
    }
    return false;
}

bool SiteMap::Holds(const std::string &finalPath) const {
    // The path of an open handle has its links resolved, so it is compared with realRoot_; with
    // root_, a site reached through a link would not match. An empty path means the system could
    // not name the file and counts as outside.
    return !finalPath.empty() && realRoot_.Contains(NativePath::FromText(finalPath));
}

SiteTarget SiteMap::Find(const std::string &decodedPath) const {
    SiteTarget target;
    // The test for an empty path also matters further down, where back() needs at least one
    // character.
    if (decodedPath.empty() || decodedPath[0] != '/') {
        target.kind = SiteTarget::Kind::Forbidden;
        target.reason = "the request's path does not begin with '/'";
        return target;
    }
    Resolution resolution = resolver_.Resolve(decodedPath);
    if (!resolution.ok) {
        target.kind = SiteTarget::Kind::Forbidden;
        target.reason = resolution.reason;
        return target;
    }
    std::string path = resolution.nativePath;
    os::EntryKind kind = os::InspectEntry(path);
    if (kind == os::EntryKind::Link) {
        // The resolver has checked that the link stays inside the site.
        std::optional<std::string> real = os::RealPath(path);
        // A link is judged by what it leads to, so one to a folder gets the folder's treatment. A
        // link whose target cannot be resolved counts as missing.
        kind = real ? os::InspectEntry(*real) : os::EntryKind::Missing;
    }
    // target starts out as Missing, so returning it untouched is the answer for an absent entry.
    if (kind == os::EntryKind::Missing) return target;
    if (kind == os::EntryKind::Folder) {
        const char last = decodedPath.back();
        if (last != '/' && last != '\\') {
            target.kind = SiteTarget::Kind::Redirect;
            return target;
        }
        // The index goes through the resolver on its own, because an allowed folder does not prove
        // that its index.html, which may be a link, is allowed too.
        Resolution index = resolver_.Resolve(decodedPath + "index.html");
        if (!index.ok) {
            target.kind = SiteTarget::Kind::Forbidden;
            target.reason = index.reason;
            return target;
        }
        path = index.nativePath;
        if (os::InspectEntry(path) == os::EntryKind::Missing) return target;
    }
    // path still names the link where there was one, so the requested entry's own name decides
    // between page and file, not the target's name.
    target.kind = IsPage(path) ? SiteTarget::Kind::Page : SiteTarget::Kind::File;
    target.nativePath = path;
    return target;
}

} // namespace florrim::host
