// Running a module tag of the page (a container with its body) and reporting its outcome: notes and failures.
#include "host/page_processor.h"

#include "host/attribute_use.h"
#include "host/page_lines.h"
#include "host/page_run.h"
#include "host/protocol.h"
#include "host/substitution.h"
#include "host/text.h"

namespace florrim::host {

namespace {

// The only tag whose output the host reads again (for its date and time tags).
constexpr std::string_view kDateWritingTag = "quibGetFileInfo";

} // namespace

size_t PageProcessor::RenderModuleTag(Run &run, std::string_view page, const ParsedTag &tag, bool container,
                                      size_t line, Lines &lines, ClosingTagMatcher &closings, bool tookVisitorValue) {
    std::optional<std::string> body;
    size_t next = tag.end;
    if (container && !tag.selfClosing) {
        std::optional<ParsedTag> closing = closings.ClosingOf(tag);
        if (!closing) {
            Fail(run, {tag.name, "host", line, "the <" + tag.name + "> tag has no closing </" + tag.name + "> tag",
                       "Close the tag; its body runs up to the closing tag."});
            return next;
        }
        body = ExpandHostTagsInBody(run, page.substr(tag.end, closing->begin - tag.end), line);
        next = closing->end;
    }
    TagOutcome outcome;
    // Cleared however the run ends, so that no later tag's variables are taken for the visitor's.
    struct VisitorRun {
        TagRunner &runner;
        VisitorRun(TagRunner &r, bool took) : runner(r) { runner.SetVisitorValueInTag(took); }
        ~VisitorRun() { runner.SetVisitorValueInTag(false); }
    } visitorRun(runner_, tookVisitorValue);
    if (EqualsIgnoringCase(tag.name, kDateWritingTag)) {
        std::string written;
        StringSink collect(written);
        outcome = runner_.RunModuleTagInto(tag.name, tag.attributes, body, collect);
        FormatHostTags(run, written, line);
    } else {
        outcome = runner_.RunModuleTagInto(tag.name, tag.attributes, body, run.sink);
    }
    ReportOutcome(run, tag, line, outcome, lines);
    return next;
}

void PageProcessor::ReportOutcome(Run &run, const ParsedTag &tag, size_t line, const TagOutcome &outcome,
                                  Lines &lines) {
    const std::string &name = tag.name;
    for (const std::string &unused : outcome.unusedAttributes) {
        // Placed at the attribute's first writing, as an editor jumps to it.
        size_t at = 0;
        while (at < tag.attributes.size() && tag.attributes[at].first != unused)
            ++at;
        if (at < tag.attributes.size()) {
            Warn(run, name, lines.LineAt(tag.attributeAt[at]), lines.ColumnAt(tag.attributeAt[at]),
                 UnusedAttributeWarning(unused, name));
        } else {
            run.failures.push_back({name, "", line, UnusedAttributeWarning(unused, name), "", true});
        }
    }
    for (const std::string &warning : outcome.warnings) {
        run.failures.push_back({name, "", line, warning, "", true});
    }
    if (outcome.result == 0 && outcome.reports.empty()) return;
    const std::string code = outcome.result == 0 ? "0" : FourCCText(outcome.result);
    const std::vector<FailureLocation> locations =
        ResolvedLocations(tag.attributes, [](const std::string &attribute) { return IsLocationAttribute(attribute); });
    auto fail = [&](std::string message, std::string suggestion) {
        Failure failure{name, code, line, std::move(message), std::move(suggestion)};
        failure.locations = locations;
        Fail(run, std::move(failure));
    };
    if (outcome.reports.empty()) fail("the tag failed", "");
    for (const TagReport &report : outcome.reports)
        fail(report.message, report.suggestion);
    run.failures.back().debug = outcome.debug;
}

} // namespace florrim::host
