// Rendering one requested page: the request's variables, a time limit, and the one function that turns a page into
// response bytes.
//
// ServedSiteHost is the SiteHost of one request. It adds the request's
// variables (host/server/request_variables.h) to the page variables the
// module sets, and gives every module tag that would start after the render
// deadline a failure instead of running it, so that a page that takes too
// long ends soon after its limit (a tag already running is not interrupted).
#ifndef FLORRIM_HOST_SERVER_PAGE_RENDER_H
#define FLORRIM_HOST_SERVER_PAGE_RENDER_H

#include "host/page_processor.h"
#include "host/site_host.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace florrim::host {

class ServedSiteHost : public SiteHost {
public:
    ServedSiteHost(PreferenceStore &preferences, const SiteResolver *resolver,
                   std::map<std::string, std::string> requestVariables, std::chrono::steady_clock::time_point deadline)
        : SiteHost(preferences, resolver), requestVariables_(std::move(requestVariables)), deadline_(deadline) {}

    bool TimedOut() const { return timedOut_; }

    TagOutcome RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                const std::optional<std::string> &body, PageSink &output) override;
    std::optional<std::string> PageVariable(const std::string &name) const override;

private:
    std::map<std::string, std::string> requestVariables_;
    std::chrono::steady_clock::time_point deadline_;
    bool timedOut_ = false;
};

// Receives the rendered page's bytes in order; false stops (the client is gone).
using PageBytes = std::function<bool(const char *bytes, size_t length)>;

// Renders the page and hands its bytes to write; answers the tags' failures.
// This is the only place the server renders a page, so that the page
// processor writing as it goes changes only this function.
std::vector<Failure> RenderPageTo(ServedSiteHost &host, std::string_view page, bool showReports,
                                  const PageBytes &write);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_PAGE_RENDER_H
