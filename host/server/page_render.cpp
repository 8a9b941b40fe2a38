// The request's host and the adapter between the page processor and the response.
#include "host/server/page_render.h"

#include "host/protocol.h"

namespace florrim::host {

TagOutcome ServedSiteHost::RunModuleTag(const std::string &name, const Attributes &attributes,
                                        const std::optional<std::string> &body) {
    if (timedOut_ || std::chrono::steady_clock::now() >= deadline_) {
        timedOut_ = true;
        TagOutcome outcome;
        outcome.result = QUIB_RESULT_UNKNOWN_FAILURE;
        outcome.reports.push_back({"The page reached its time limit before this tag could run.",
                                   "Make the page do less work, or raise the server&#39;s render limit."});
        return outcome;
    }
    return SiteHost::RunModuleTag(name, attributes, body);
}

std::optional<std::string> ServedSiteHost::PageVariable(const std::string &name) const {
    if (std::optional<std::string> value = SiteHost::PageVariable(name)) return value;
    auto found = requestVariables_.find(name);
    if (found == requestVariables_.end()) return std::nullopt;
    return found->second;
}

std::vector<Failure> RenderPageTo(ServedSiteHost &host, std::string_view page, bool showReports,
                                  const PageBytes &write) {
    PageProcessor processor(host, showReports);
    RenderResult result = processor.Render(page);
    write(result.output.data(), result.output.size());
    return std::move(result.failures);
}

}  // namespace florrim::host
