// The page processor's scan: finds the tags of a page, of a module's body and output, and sends each to its handler.
#include "host/page_processor.h"

#include "host/page_lines.h"
#include "host/page_run.h"
#include "host/substitution.h"
#include "host/text.h"

namespace florrim::host {

namespace {

bool StartsWithAt(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

} // namespace

bool TagRunner::EnterInclude(const std::string &, PagePlace &, std::string &, std::string &error) {
    error = "this host includes no pages";
    return false;
}

// Serves runners that do not stream: the whole output is gathered, then written in one call. It is
// cleared because an outcome keeps only output that has not gone to a sink.
TagOutcome TagRunner::RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                       const std::optional<std::string> &body, PageSink &output) {
    TagOutcome outcome = RunModuleTag(name, attributes, body);
    output.Write(outcome.output.data(), outcome.output.size());
    outcome.output.clear();
    return outcome;
}

bool TagRunner::IsVisitorVariable(const std::string &name) const {
    return name.compare(0, 4, "url.") == 0 || name.compare(0, 5, "form.") == 0;
}

// An empty outcome has result 0 and no reports, which counts as success, so a runner must override
// this or RunModuleTagInto for its tags to do anything.
TagOutcome TagRunner::RunModuleTag(const std::string &, const Attributes &, const std::optional<std::string> &) {
    return {};
}

// What quibGetFileInfo wrote: only quibDate and quibTime are the host's to format.
void PageProcessor::FormatHostTags(Run &run, std::string_view text, size_t line) {
    size_t copied = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const HostTag *host = FindHostTag(TagNameAt(text, at), TagPlace::FileInfoOutput);
        if (host == nullptr) continue;
        std::optional<ParsedTag> tag = ParseTagAt(text, at);
        if (!tag || tag->closing) continue;
        run.Put(text.substr(copied, at - copied));
        HostDateTag(run, tag->name, host->handler == HostTagHandler::Time, tag->attributes, line);
        copied = tag->end;
        at = tag->end - 1;
    }
    run.Put(text.substr(copied));
}

// A container's body as the module receives it: the host's own tags
// (quibVar, quibDate, quibTime) in it are replaced by what they print, so a
// body can carry a page variable (a visitor's form field, HTML-escaped as
// quibVar always prints). Module tags in the body stay as they are; the
// module decides what its body means. A report of a host tag there is shown
// in the body, where the tag was.
std::string PageProcessor::ExpandHostTagsInBody(Run &run, std::string_view body, size_t line) {
    std::string expanded;
    StringSink sink(expanded);
    Run inner{sink, {}};
    Lines lines(body, line);
    size_t copied = 0;
    for (size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
        const HostTag *host = FindHostTag(TagNameAt(body, at), TagPlace::ModuleBody);
        if (host == nullptr) continue;
        std::optional<ParsedTag> tag = ParseTagAt(body, at);
        if (!tag || tag->closing) continue;
        inner.Put(body.substr(copied, at - copied));
        const size_t tagLine = lines.LineAt(at);
        SubstitutionError refused;
        if (!SubstituteAttributes(tag->attributes, loops_.Lookup(), loops_.VisitorLookup(), refused)) {
            Fail(inner, {tag->name, "host", tagLine, refused.message, refused.suggestion});
        } else if (host->handler == HostTagHandler::Var) {
            if (!FailOnInvalidWord(inner, *host, *tag, tagLine)) HostVarTag(inner, *tag, tagLine);
        } else {
            HostDateTag(inner, tag->name, host->handler == HostTagHandler::Time, tag->attributes, tagLine);
        }
        copied = tag->end;
        at = tag->end - 1;
    }
    inner.Put(body.substr(copied));
    for (Failure &failure : inner.failures)
        run.failures.push_back(std::move(failure));
    return expanded;
}

bool PageProcessor::FailOnInvalidWord(Run &run, const HostTag &host, const ParsedTag &tag, size_t line) {
    std::optional<std::string> invalid = InvalidWordReport(host, tag.name, tag.attributes);
    if (!invalid) return false;
    Fail(run,
         {tag.name, "host", line, std::move(*invalid), "Use one of the words listed, or leave the attribute out."});
    return true;
}

size_t PageProcessor::RunHostTag(Run &run, std::string_view page, const HostTag &host, const ParsedTag &tag,
                                 size_t line, size_t column, Lines &lines, ClosingTagMatcher &closings) {
    if (FailOnInvalidWord(run, host, tag, line)) {
        if (host.body == HostTagBody::None || tag.selfClosing) return tag.end;
        std::optional<ParsedTag> closing = closings.ClosingOf(tag);
        return closing ? closing->end : tag.end;
    }
    switch (host.handler) {
    case HostTagHandler::Date:
    case HostTagHandler::Time:
        HostDateTag(run, tag.name, host.handler == HostTagHandler::Time, tag.attributes, line);
        return tag.end;
    case HostTagHandler::Var: HostVarTag(run, tag, line, column); return tag.end;
    case HostTagHandler::Loop: return RenderLoop(run, page, tag, line, lines, closings);
    case HostTagHandler::Include: RenderInclude(run, tag, line); return tag.end;
    case HostTagHandler::Redirect: HostRedirect(run, tag, line); return tag.end;
    case HostTagHandler::Require: return HostRequire(run, page, tag, line, closings);
    }
    return tag.end;
}

std::vector<Failure> PageProcessor::Render(std::string_view page, PageSink &sink) {
    Run run{sink, {}};
    Lines lines(page, 1 + lineOffset_, 1 + columnOffset_);
    ClosingTagMatcher closings(page);
    size_t copied = 0;
    size_t at = page.find('<');
    while (at != std::string_view::npos) {
        if (StartsWithAt(page, at, "<!--")) {
            if (StartsWithAt(page, at, "<!---")) {
                // The engine's comment: gone from the page, with everything in it.
                const size_t close = page.find("--->", at + 3);
                if (close == std::string_view::npos) {
                    run.Put(page.substr(copied, at - copied));
                    copied = at;
                    Fail(run, {"!---", "host", lines.LineAt(at), "the comment <!--- is never closed with --->",
                               "Close the comment with --->; the rest of the page is shown as text, and no tag in "
                               "it runs."});
                    break;
                }
                run.Put(page.substr(copied, at - copied));
                copied = close + 4;
                at = page.find('<', copied);
                continue;
            }
            // An HTML comment is text; nothing in it runs, to its end or the page's.
            const size_t close = page.find("-->", at + 2);
            if (close == std::string_view::npos) break;
            at = page.find('<', close + 3);
            continue;
        }
        const std::string_view name = TagNameAt(page, at);
        bool container = false;
        const HostTag *host = FindHostTag(name, TagPlace::Page);
        const bool isModule = host == nullptr && !name.empty() && runner_.IsModuleTag(name, &container);
        if (host == nullptr && !isModule) {
            if (name.size() >= 4 && EqualsIgnoringCase(name.substr(0, 4), "quib"))
                WarnUnknownTag(run, page, at, name, lines);
            at = page.find('<', at + 1);
            continue;
        }
        const size_t line = lines.LineAt(at);
        const size_t column = lines.ColumnAt(at);
        std::vector<QuoteFlaw> flaws;
        std::optional<ParsedTag> tag = ParseTagAt(page, at, &flaws);
        WarnQuoteFlaws(run, name, flaws, lines);
        if (!tag || tag->closing) {
            // A closing tag that closes nothing (a container's own is passed
            // over with its body), or a '<name' that never ends: text.
            if (tag) {
                Warn(run, tag->name, line, column,
                     "the closing tag </" + tag->name + "> has no opening <" + tag->name +
                         "> before it, so it is left as text");
            }
            at = page.find('<', at + 1);
            continue;
        }
        WarnRepeatedAttributes(run, *tag, lines);
        run.Put(page.substr(copied, at - copied));
        size_t next = tag->end;

        SubstitutionError refused;
        bool tookVisitorValue = false;
        std::function<bool(const std::string &)> hostLocation;
        if (host != nullptr)
            hostLocation = [host](const std::string &attribute) { return IsHostTagLocation(*host, attribute); };
        if (!SubstituteAttributes(tag->attributes, loops_.Lookup(), loops_.VisitorLookup(), refused, &tookVisitorValue,
                                  hostLocation)) {
            // The tag does not run, nor does its body.
            Fail(run, {tag->name, "host", line, refused.message, refused.suggestion});
            const bool hasBody = host != nullptr ? host->body != HostTagBody::None : container;
            if (hasBody && !tag->selfClosing) {
                if (std::optional<ParsedTag> closing = closings.ClosingOf(*tag)) next = closing->end;
            }
        } else if (host != nullptr) {
            next = RunHostTag(run, page, *host, *tag, line, column, lines, closings);
        } else {
            WarnModuleTagValues(run, *tag, lines, line, column);
            next = RenderModuleTag(run, page, *tag, container, line, lines, closings, tookVisitorValue);
        }
        // A quibRequire that found a field empty: nothing of the page after it is given, nor run.
        if (stopped_) return std::move(run.failures);
        copied = next;
        at = page.find('<', next);
    }
    run.Put(page.substr(copied));
    return std::move(run.failures);
}

RenderResult PageProcessor::Render(std::string_view page) {
    RenderResult result;
    StringSink sink(result.output);
    result.failures = Render(page, sink);
    return result;
}

} // namespace florrim::host
