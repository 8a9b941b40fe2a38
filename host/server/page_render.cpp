// The request's host and the adapter between the page processor and the response.
#include "host/server/page_render.h"

#include "host/protocol.h"

namespace florrim::host {

TagOutcome ServedSiteHost::RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                            const std::optional<std::string> &body, PageSink &output) {
    if (timedOut_ || std::chrono::steady_clock::now() >= deadline_) {
        timedOut_ = true;
        TagOutcome outcome;
        outcome.result = QUIB_RESULT_UNKNOWN_FAILURE;
        outcome.reports.push_back({"The page reached its time limit before this tag could run.",
                                   "Make the page do less work, or raise the server&#39;s render limit."});
        return outcome;
    }
    return SiteHost::RunModuleTagInto(name, attributes, body, output);
}

std::optional<std::string> ServedSiteHost::PageVariable(const std::string &name) const {
    if (std::optional<std::string> value = SiteHost::PageVariable(name)) return value;
    auto found = requestVariables_.find(name);
    if (found == requestVariables_.end()) return std::nullopt;
    return found->second;
}

std::vector<Failure> RenderPageTo(ServedSiteHost &host, std::string_view page, bool showReports,
                                  const PageBytes &write) {
    // The page's bytes go to write as they are rendered; once it says stop,
    // the rest is rendered (its tags still run) but not sent.
    class WriteSink : public PageSink {
    public:
        explicit WriteSink(const PageBytes &write) : write_(write) {}
        void Write(const char *bytes, size_t count) override {
            if (open_ && count != 0) open_ = write_(bytes, count);
        }

    private:
        const PageBytes &write_;
        bool open_ = true;
    } sink(write);
    PageProcessor processor(host, showReports);
    return processor.Render(page, sink);
}

} // namespace florrim::host
