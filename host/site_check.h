// florrim-host check: every page of a site read as render reads it, its mistakes listed, no module tag run.
//
// Each page goes through the real page processor, so whatever it reports
// (a container without its closing tag, a comment never closed, a host tag
// that cannot be formatted) is reported here too. The module's tags do not
// run: a dry runner judges them instead, from the module's registrations
// and the site's files as they are now. It checks what a tag needs (its
// required attributes, its mode or info word), sends each literal location
// through the page's SiteResolver (a refusal is an error), and for the tags
// that read, that the file or folder exists, or that an earlier tag of the
// page makes it. A page variable, which only a module tag could set, is
// answered with a placeholder, so a location built from one is not judged.
// Nothing is written: not the site, not the preferences.
//
// Finding the pages is host/site_pages.h, the runner host/dry_runner.h, and
// writing the findings host/check_findings.h.
#ifndef FLORRIM_HOST_SITE_CHECK_H
#define FLORRIM_HOST_SITE_CHECK_H

#include <ostream>
#include <string>
#include <vector>

namespace florrim::host {

struct SiteCheckOptions {
    std::string site;                 // as given; empty: the current folder
    std::vector<std::string> targets; // pages and folders as given; none: the whole site
    std::vector<std::string> pageExtensions{".html", ".htm"};
    bool json = false;
    std::string modulePath;  // native
    std::string stateFolder; // native
    std::string region = "default";
};

// Writes the findings to out (one line each, or one JSON array); a reason
// the check cannot run goes to err. Answers 0 when nothing was found, 1 when
// something was, 2 when the site, a named page, the preferences or the
// module cannot be used.
int CheckSite(const SiteCheckOptions &options, std::ostream &out, std::ostream &err);

} // namespace florrim::host

#endif // FLORRIM_HOST_SITE_CHECK_H
