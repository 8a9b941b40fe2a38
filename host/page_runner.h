// Running one page through the process's module: the one place render, serve and the admin page start a page.
//
// RunPage makes the page's session (its stores, resolver, variables and
// deadline), renders the page into the sink as it goes (text before a tag
// before the tag runs, each tag's output as the module writes it), and
// answers what happened. FailureLine is the one way a failure or a warning is
// written for an operator (standard error, the server's error log).
#ifndef FLORRIM_HOST_PAGE_RUNNER_H
#define FLORRIM_HOST_PAGE_RUNNER_H

#include "host/loaded_module.h"
#include "host/memory_budget.h"
#include "host/page_processor.h"
#include "host/preference_store.h"
#include "host/site_resolver.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

struct PageRequest {
    std::string_view page;                               // the page's bytes
    const SiteResolver *resolver;                        // the page's locations; must not be null
    PreferenceStore *preferences;                        // the region's, read by the tags; must not be null
    std::map<std::string, std::string> form;             // the form arguments (QFAr)
    std::map<std::string, std::string> requestVariables; // url.NAME, form.NAME
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool showReports = true;        // failures marked in the page
    std::function<bool()> stop;     // true once later tags must not run (host/page_session.h)
    MemoryBudget *budget = nullptr; // shared by the pages of a process, or none
    // How a failure is shown in place when showReports is set; the operator's block when empty.
    std::function<std::string(const Failure &)> failureBlock = {};
    // Where the native paths of the locations the page resolved are noted, or nowhere.
    std::vector<std::string> *resolvedPaths = nullptr;
    // After a module tag that failed, the module's line naming the system call that failed (Failure::debug).
    bool debug = false;
};

struct PageResult {
    std::vector<Failure> failures; // in page order, warnings among them
    bool timedOut = false;         // a tag met the deadline and did not run
    // Where the page's quibRedirect sends the browser (a .post. page whose
    // tags all ran without failing), as the Location header carries it.
    std::optional<std::string> redirect;
    // A quibRedirect that ran, but is not followed because a tag of the page failed.
    bool redirectWithheld = false;
};

// Whether the page is one that runs for a submitted form: its name holds ".post." (any letter case).
bool IsPostPage(const std::string &name);

PageResult RunPage(const LoadedModule &module, PageRequest request, PageSink &sink);

// "PLACE: <TAG> failed (CODE): MESSAGE [SUGGESTION]", or "PLACE: warning: MESSAGE";
// PLACE is the page as the operator named it, a colon and the line, and a
// colon and the column when it is known. A failure whose locations resolved
// ends with where they led on the server:
// (fileLocation "parts/nav.html" resolved to /srv/site/parts/nav.html).
std::string FailureLine(std::string_view page, const Failure &failure);
// "PLACE: debug: LINE" for a failure that carries the module's debugging line; empty when it carries none.
std::string DebugLine(std::string_view page, const Failure &failure);

} // namespace florrim::host

#endif // FLORRIM_HOST_PAGE_RUNNER_H
