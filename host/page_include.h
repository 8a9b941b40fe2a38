// Opening the page a quibInclude names: resolved as any location of the page, read, and given its own folder.
//
// The file is found through the resolver of the page (or included page) the
// tag stands in, so the site's confinement and every refusal of a location
// hold; a visitor's value in it is checked before (host/substitution.h,
// file is a location of the tag). What the included page's tags resolve is
// then relative to the included file's folder, through a resolver opened
// beside it. Its key is the file's identity, so that two names of one file
// (a link) are one page when a cycle is looked for.
#ifndef FLORRIM_HOST_PAGE_INCLUDE_H
#define FLORRIM_HOST_PAGE_INCLUDE_H

#include "host/site_resolver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace florrim::host {

// The most one included file may hold, as for a page serve renders.
constexpr uint64_t kMaxIncludedFileBytes = 64u << 20;

struct OpenedInclude {
    bool ok = false;
    std::string error;                       // plain text, naming the location as written and where it led
    std::string shown;                       // from the site root, "/parts/header.html"
    std::string key;                         // equal for two names of one file
    std::string bytes;                       // the file's bytes
    std::unique_ptr<SiteResolver> locations; // for the included page's own locations
};

// The file of `location`, as written in a page whose locations `from`
// resolves; site is the site's resolver (the page asked for).
OpenedInclude OpenInclude(const SiteResolver &site, const SiteResolver &from, const std::string &location);

// The page's key and its path from the site root, as OpenInclude answers them for an included file.
std::string PageKey(const std::string &nativePath);
std::string SitePathOf(const NativePath &root, const std::string &nativePath);

} // namespace florrim::host

#endif // FLORRIM_HOST_PAGE_INCLUDE_H
