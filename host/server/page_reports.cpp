// The visitor's failure note, the --dev panel, and the sink that puts the panel before </body>.
#include "host/server/page_reports.h"

#include "host/page_runner.h"
#include "host/text.h"

#include <algorithm>

namespace florrim::host {

namespace {

constexpr std::string_view kBodyEnd = "</body";
// A page with a great many slips still gets a panel of a readable size.
constexpr size_t kMaxPanelLines = 200;

// Where "</body" last begins in text at or after from; npos when it does not.
size_t LastBodyEnd(std::string_view text, size_t from) {
    for (size_t at = text.size() < kBodyEnd.size() ? std::string_view::npos : text.size() - kBodyEnd.size();
         at != std::string_view::npos && at >= from; --at) {
        if (EqualsIgnoringCase(text.substr(at, kBodyEnd.size()), kBodyEnd)) return at;
        if (at == 0) break;
    }
    return std::string_view::npos;
}

// How many bytes at the end of text could begin a "</body" that the next write completes.
size_t PartialBodyEnd(std::string_view text) {
    for (size_t length = std::min(text.size(), kBodyEnd.size() - 1); length > 0; --length) {
        if (EqualsIgnoringCase(text.substr(text.size() - length), kBodyEnd.substr(0, length))) return length;
    }
    return 0;
}

} // namespace

std::string VisitorFailureBlock(const Failure &failure) {
    return "<span class=\"florrim-error\" style=\"color:#a40000;background:#fff0f0;border:1px solid #e0a0a0;"
           "border-radius:3px;padding:0 .3em;font:inherit\">" +
           EscapeHtml(failure.message) + "</span>";
}

std::string DevPanel(std::string_view requestPath, const std::vector<Failure> &failures) {
    if (failures.empty()) return {};
    size_t warnings = 0;
    for (const Failure &failure : failures)
        warnings += failure.warning ? 1 : 0;
    const size_t failed = failures.size() - warnings;
    std::string panel =
        "<div id=\"florrim-dev-panel\" style=\"all:initial;display:block;position:relative;z-index:2147483647;"
        "margin:1em 0 0;padding:.6em 1em;background:#fffbe6;color:#222;border-top:3px solid #d4a000;"
        "font:13px/1.45 monospace;white-space:pre-wrap\"><strong>florrim-host --dev: " +
        std::to_string(failed) + (failed == 1 ? " failure, " : " failures, ") + std::to_string(warnings) +
        (warnings == 1 ? " warning" : " warnings") + "</strong>\n";
    for (size_t i = 0; i < failures.size() && i < kMaxPanelLines; ++i) {
        const Failure &failure = failures[i];
        panel += std::string(failure.warning ? "<span style=\"color:#8a6d00\">"
                                             : "<span style=\"color:#a40000;font-weight:bold\">") +
                 EscapeHtml(FailureLine(requestPath, failure)) + "</span>\n";
    }
    if (failures.size() > kMaxPanelLines)
        panel += "... and " + std::to_string(failures.size() - kMaxPanelLines) + " more (see standard error)\n";
    return panel + "</div>";
}

void BodyEndSink::Write(const char *bytes, size_t count) {
    // What was held has been searched already, but for a "</body" its last bytes begin.
    const size_t searched = held_.size() >= kBodyEnd.size() ? held_.size() - kBodyEnd.size() + 1 : 0;
    held_.append(bytes, count);
    // A later "</body" takes the place of the one held; the bytes before it go on.
    const size_t at = LastBodyEnd(held_, holding_ ? std::max<size_t>(searched, 1) : 0);
    if (at != std::string_view::npos) {
        holding_ = true;
        if (at > 0) {
            out_.Write(held_.data(), at);
            held_.erase(0, at);
        }
    }
    if (holding_ && held_.size() <= kMaxHeld) return;
    // Nothing to hold, or too much: all goes on but the start of a "</body" yet to come.
    const size_t keep = PartialBodyEnd(held_);
    out_.Write(held_.data(), held_.size() - keep);
    held_.erase(0, held_.size() - keep);
    holding_ = false;
}

void BodyEndSink::Finish(std::string_view insert) {
    if (holding_) {
        out_.Write(insert.data(), insert.size());
        out_.Write(held_.data(), held_.size());
    } else {
        out_.Write(held_.data(), held_.size());
        out_.Write(insert.data(), insert.size());
    }
    held_.clear();
    holding_ = false;
}

} // namespace florrim::host
