// One page's run: its session, the processor, and the operator's line for each failure.
#include "host/page_runner.h"

#include "host/page_session.h"
#include "host/text.h"

#include <algorithm>

namespace florrim::host {

// Everything is set on the session and processor before Render, because tags run during that call
// and ask the session for their values as they go. The request is taken by value so its maps and
// callbacks can be moved out, but its page bytes, resolver, preferences and budget are only
// borrowed and must outlive the call.
PageResult RunPage(const LoadedModule &module, PageRequest request, PageSink &sink) {
    PageSession session(module, *request.preferences, request.resolver);
    session.SetFormArguments(std::move(request.form));
    session.SetRequestVariables(std::move(request.requestVariables));
    if (request.deadline) session.SetDeadline(*request.deadline);
    if (request.stop) session.SetStop(std::move(request.stop));
    session.SetMemoryBudget(request.budget);
    session.NoteResolvedPaths(request.resolvedPaths);
    session.SetDebug(request.debug);
    PageProcessor processor(session, request.showReports);
    processor.SetSiteResolver(request.resolver);
    processor.SetPostPage(IsPostPage(request.resolver->Page().Name()));
    if (request.failureBlock) processor.SetFailureBlock(std::move(request.failureBlock));
    PageResult result;
    result.failures = processor.Render(request.page, sink);
    result.timedOut = session.TimedOut();
    // With no redirect noted, or a quibRequire having stopped the page, both redirect fields keep
    // their defaults; warnings alone do not withhold one.
    if (processor.Redirect()) {
        // The visitor must see what went wrong, not be sent on as if the work were done.
        const bool failed = result.timedOut || std::any_of(result.failures.begin(), result.failures.end(),
                                                           [](const Failure &failure) { return !failure.warning; });
        if (failed) {
            result.redirectWithheld = true;
        } else {
            // Copied, since the processor ends with this function.
            result.redirect = processor.Redirect();
        }
    }
    return result;
}

// The dots on both sides count: "save.POST.html" matches, "post.html" does not.
bool IsPostPage(const std::string &name) { return LowerAscii(name).find(".post.") != std::string::npos; }

namespace {

std::string Place(std::string_view page, const Failure &failure) {
    std::string line(page);
    // A slip in an included page is placed in that file, after the page that included it.
    if (!failure.file.empty()) line += ": " + failure.file;
    line += ":" + std::to_string(failure.line) + ":";
    if (failure.column != 0) line += std::to_string(failure.column) + ":";
    return line + " ";
}

} // namespace

std::string DebugLine(std::string_view page, const Failure &failure) {
    if (failure.debug.empty()) return {};
    return Place(page, failure) + "debug: " + failure.debug;
}

std::string FailureLine(std::string_view page, const Failure &failure) {
    std::string line = Place(page, failure);
    // A warning has no code, so it leaves before the tag, code and locations are written.
    if (failure.warning) return line + "warning: " + failure.message;
    line += "<" + failure.tag + "> failed (" + failure.code + "): " + failure.message;
    if (!failure.suggestion.empty()) line += " [" + failure.suggestion + "]";
    for (size_t i = 0; i < failure.locations.size(); ++i) {
        const FailureLocation &location = failure.locations[i];
        // The first location opens the parenthesis and later ones follow a semicolon, so the
        // closing one is added only when the list is not empty.
        line += (i == 0 ? " (" : "; ") + location.attribute + " " + QuotedForReport(location.written) +
                " resolved to " + location.native;
    }
    if (!failure.locations.empty()) line += ")";
    return line;
}

} // namespace florrim::host
