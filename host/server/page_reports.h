// How serve shows a page's failures: the visitor's inline note, and --dev's panel at the end of the body.
//
// A visitor sees, in place of a failed tag's block, only what the tag said
// went wrong: <span class="florrim-error" style="...">MESSAGE</span>, with no
// result code, no suggestion and no tag name (the operator's log line has
// them all). Under --dev every failure keeps the operator's block in place,
// and a panel listing each warning and failure with its page:line goes
// before the page's last </body> (or at the end of a page without one),
// together with the reload script's tag. Every text is HTML-escaped.
#ifndef FLORRIM_HOST_SERVER_PAGE_REPORTS_H
#define FLORRIM_HOST_SERVER_PAGE_REPORTS_H

#include "host/page_processor.h"

#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

std::string VisitorFailureBlock(const Failure &failure);

// The panel of a page's failures (requestPath names the page); empty when there are none.
std::string DevPanel(std::string_view requestPath, const std::vector<Failure> &failures);

// Passes a page on to another sink, holding back the bytes from the last
// "</body" written (ASCII case ignored) so that Finish can put text before
// it. At most kMaxHeld bytes wait: past them, they go on and the text goes at the end.
class BodyEndSink : public PageSink {
public:
    static constexpr size_t kMaxHeld = 64 * 1024;

    explicit BodyEndSink(PageSink &out) : out_(out) {}
    void Write(const char *bytes, size_t count) override;
    // Writes insert before the held "</body", then what was held.
    void Finish(std::string_view insert);

private:
    PageSink &out_;
    std::string held_;
    bool holding_ = false; // held_ begins with "</body"
};

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_PAGE_REPORTS_H
