// One page's run: its session, the processor, and the operator's line for each failure.
#include "host/page_runner.h"

#include "host/page_session.h"

namespace florrim::host {

PageResult RunPage(const LoadedModule &module, PageRequest request, PageSink &sink) {
    PageSession session(module, *request.preferences, request.resolver);
    session.SetFormArguments(std::move(request.form));
    session.SetRequestVariables(std::move(request.requestVariables));
    if (request.deadline) session.SetDeadline(*request.deadline);
    if (request.stop) session.SetStop(std::move(request.stop));
    session.SetMemoryBudget(request.budget);
    session.NoteResolvedPaths(request.resolvedPaths);
    PageProcessor processor(session, request.showReports);
    if (request.failureBlock) processor.SetFailureBlock(std::move(request.failureBlock));
    PageResult result;
    result.failures = processor.Render(request.page, sink);
    result.timedOut = session.TimedOut();
    return result;
}

std::string FailureLine(std::string_view page, const Failure &failure) {
    std::string line(page);
    line += ":" + std::to_string(failure.line) + ":";
    if (failure.column != 0) line += std::to_string(failure.column) + ":";
    line += " ";
    if (failure.warning) return line + "warning: " + failure.message;
    line += "<" + failure.tag + "> failed (" + failure.code + "): " + failure.message;
    if (!failure.suggestion.empty()) line += " [" + failure.suggestion + "]";
    return line;
}

} // namespace florrim::host
