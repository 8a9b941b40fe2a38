// How a failed tag is reported: the failure block shown in place, and the tag's locations that resolved.
#include "host/page_processor.h"

#include "host/page_include.h"
#include "host/page_run.h"
#include "host/site_resolver.h"
#include "host/text.h"

#include <set>

namespace florrim::host {

void PageProcessor::Fail(Run &run, Failure failure) {
    if (showReports_ && failureBlock_) {
        run.Put(failureBlock_(failure));
    } else if (showReports_) {
        std::string block = "<div class=\"florrim-error\"><strong>&lt;" + EscapeHtml(failure.tag) + "&gt; failed (" +
                            EscapeHtml(failure.code) + ")</strong> " + EscapeHtml(failure.message);
        if (!failure.suggestion.empty()) block += " <em>" + EscapeHtml(failure.suggestion) + "</em>";
        // Where the location led within the site; the server's own path goes to the operator's line only.
        for (const FailureLocation &location : failure.locations) {
            block += " <small>" + EscapeHtml(location.attribute) + " " + EscapeHtml(QuotedForReport(location.written)) +
                     " is " + EscapeHtml(location.inSite) + " in the site</small>";
        }
        block += "</div>";
        run.Put(block);
    }
    run.failures.push_back(std::move(failure));
}

std::vector<FailureLocation>
PageProcessor::ResolvedLocations(const Attributes &attributes,
                                 const std::function<bool(const std::string &)> &isLocation) const {
    std::vector<FailureLocation> locations;
    if (site_ == nullptr) return locations;
    // An included page's locations are taken from its own folder, as the tags in it took them.
    std::optional<SiteResolver> beside;
    if (!includes_.empty()) {
        NativePath file = site_->Root();
        const std::string &shown = includes_.back().shown;
        for (size_t at = 1; at < shown.size();) {
            size_t end = shown.find('/', at);
            if (end == std::string::npos) end = shown.size();
            file.pieces.push_back(shown.substr(at, end - at));
            at = end + 1;
        }
        std::string error;
        beside.emplace();
        if (!beside->OpenBeside(*site_, file.Text(), &error)) return locations;
    }
    const SiteResolver &from = beside ? *beside : *site_;
    std::set<std::string> seen;
    for (const auto &[name, value] : attributes) {
        // The first of a name is the one a tag reads.
        if (value.empty() || !isLocation(name) || !seen.insert(LowerAscii(name)).second) continue;
        const Resolution resolution = from.Resolve(value);
        if (!resolution.ok) continue;
        locations.push_back({name, value, SitePathOf(site_->RealRoot(), resolution.nativePath), resolution.nativePath});
    }
    return locations;
}

} // namespace florrim::host
