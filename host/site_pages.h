// The pages florrim-host check reads: those the command line names, or every page beneath the site.
#ifndef FLORRIM_HOST_SITE_PAGES_H
#define FLORRIM_HOST_SITE_PAGES_H

#include "host/check_findings.h"
#include "host/site_check.h"

#include <string>
#include <vector>

namespace florrim::host {

class SiteResolver;

struct PageToCheck {
    std::string shown;  // as the operator will read it
    std::string native; // to open
};

// The name beneath a folder, as the operator wrote the folder.
std::string JoinShown(const std::string &folder, const std::string &name);

// The pages of each target in order (a page, or the pages beneath a folder),
// or with no target those beneath the site, whose native root siteNative is.
// Names beginning with '.' are left out, links to folders not followed, and a
// folder that cannot be read is a finding. False, with what the operator is
// told in `problem`, when a target is not there or lies outside the site.
bool FindPagesToCheck(const SiteCheckOptions &options, const SiteResolver &site, const std::string &siteNative,
                      std::vector<PageToCheck> &pages, std::vector<SiteFinding> &findings, std::string &problem);

} // namespace florrim::host

#endif // FLORRIM_HOST_SITE_PAGES_H
