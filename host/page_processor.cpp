// The page processor: scanning, running tags, host tags and the reports shown in place.
#include "host/page_processor.h"

#include "host/attribute_use.h"
#include "host/markup.h"
#include "host/protocol.h"
#include "host/text.h"

#include <algorithm>

namespace florrim::host {

namespace {

size_t LineAt(std::string_view text, size_t at, size_t firstLine) {
    return firstLine + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

const std::string *Find(const Attributes &attributes, const char *name) {
    for (const auto &[key, value] : attributes) {
        if (EqualsIgnoringCase(key, name)) return &value;
    }
    return nullptr;
}

}  // namespace

void PageProcessor::Fail(Failure failure, RenderResult &result) {
    if (showReports_) {
        result.output += "<div class=\"florrim-error\"><strong>&lt;" + EscapeHtml(failure.tag) + "&gt; failed (" +
                         EscapeHtml(failure.code) + ")</strong> " + EscapeHtml(failure.message);
        if (!failure.suggestion.empty()) result.output += " <em>" + EscapeHtml(failure.suggestion) + "</em>";
        result.output += "</div>";
    }
    result.failures.push_back(std::move(failure));
}

void PageProcessor::HostDateTag(const std::string &name, bool isTime, const Attributes &attributes, size_t line,
                                RenderResult &result) {
    DateTagResult formatted = FormatDateTag(isTime, attributes);
    if (formatted.ok) {
        result.output += formatted.text;
    } else {
        Fail({name, "host", line, formatted.error, "Check the tag's value and formatting attributes."}, result);
    }
}

// The module's output: only quibDate and quibTime are the host's to format.
std::string PageProcessor::FormatHostTags(std::string_view text, size_t line, RenderResult &result) {
    RenderResult inner;
    size_t copied = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string name = TagNameAt(text, at);
        const bool isDate = EqualsIgnoringCase(name, "quibDate"), isTime = EqualsIgnoringCase(name, "quibTime");
        if (!isDate && !isTime) continue;
        std::optional<ParsedTag> tag = ParseTagAt(text, at);
        if (!tag || tag->closing) continue;
        inner.output.append(text.substr(copied, at - copied));
        HostDateTag(tag->name, isTime, tag->attributes, line, inner);
        copied = tag->end;
        at = tag->end - 1;
    }
    inner.output.append(text.substr(copied));
    for (Failure &failure : inner.failures) result.failures.push_back(std::move(failure));
    return inner.output;
}

size_t PageProcessor::RenderLoop(std::string_view page, const ParsedTag &tag, size_t line, RenderResult &result) {
    if (tag.selfClosing) return tag.end;
    std::optional<ParsedTag> closing = FindClosingTag(page, tag.end, tag.name);
    if (!closing) {
        Fail({tag.name, "host", line, "the <" + tag.name + "> tag has no closing </" + tag.name + "> tag",
              "Close the tag; its body runs up to the closing tag."},
             result);
        return tag.end;
    }
    LoopPlan plan;
    std::string error;
    const bool planned = loops_.Depth() < kMaxLoopNesting ? PlanLoop(tag.attributes, loops_.Lookup(), plan, error)
                                                          : false;
    if (!planned) {
        if (error.empty()) error = "loops are nested more than " + std::to_string(kMaxLoopNesting) + " deep";
        Fail({tag.name, "host", line, error, "Give count the name of a page variable holding a whole number."},
             result);
        return closing->end;
    }
    const std::string_view body = page.substr(tag.end, closing->begin - tag.end);
    const size_t outerOffset = lineOffset_;
    lineOffset_ = LineAt(page, tag.end, 1 + outerOffset) - 1;
    LoopVariables::Binding index(loops_, plan.index);
    const size_t start = result.output.size(), startFailures = result.failures.size();
    for (uint64_t round = 1; round <= plan.rounds; ++round) {
        if (result.output.size() - start > kMaxLoopBytes || result.failures.size() - startFailures > kMaxLoopFailures) {
            Fail({tag.name, "host", line,
                  "the loop rendered more than " + std::to_string(kMaxLoopBytes) + " bytes or " +
                      std::to_string(kMaxLoopFailures) + " failures, the most one loop renders",
                  "Make the count smaller, or split the page."},
                 result);
            break;
        }
        if (!loops_.TakeBody(body.size())) {
            Fail({tag.name, "host", line,
                  "the page's loops rendered " + std::to_string(kMaxPageLoopBodyBytes) +
                      " bytes of their bodies in all, the most a page renders",
                  "Make the counts smaller, or split the page."},
                 result);
            break;
        }
        if (!loops_.TakeRound()) {
            Fail({tag.name, "host", line,
                  "the page's loops ran " + std::to_string(kMaxPageLoopRounds) + " rounds in all, the most a page runs",
                  "Make the counts smaller, or split the page."},
                 result);
            break;
        }
        index.Set(round);
        RenderResult inner = Render(body);
        result.output += inner.output;
        for (Failure &failure : inner.failures) result.failures.push_back(std::move(failure));
    }
    lineOffset_ = outerOffset;
    return closing->end;
}

// A container's body as the module receives it: the host's own tags
// (quibVar, quibDate, quibTime) in it are replaced by what they print, so a
// body can carry a page variable (a visitor's form field, HTML-escaped as
// quibVar always prints). Module tags in the body stay as they are; the
// module decides what its body means.
std::string PageProcessor::ExpandHostTagsInBody(std::string_view body, size_t line, RenderResult &result) {
    RenderResult inner;
    size_t copied = 0;
    for (size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
        const std::string name = TagNameAt(body, at);
        const bool isDate = EqualsIgnoringCase(name, "quibDate"), isTime = EqualsIgnoringCase(name, "quibTime");
        const bool isVar = EqualsIgnoringCase(name, "quibVar");
        if (!isDate && !isTime && !isVar) continue;
        std::optional<ParsedTag> tag = ParseTagAt(body, at);
        if (!tag || tag->closing) continue;
        inner.output.append(body.substr(copied, at - copied));
        const size_t tagLine = LineAt(body, at, line);
        std::string missing;
        if (!SubstituteAttributes(tag->attributes, loops_.Lookup(), missing)) {
            Fail({tag->name, "host", tagLine, missing, "Set the page variable before this tag, or correct its name."},
                 inner);
        } else if (isVar) {
            HostVarTag(*tag, tagLine, inner);
        } else {
            HostDateTag(tag->name, isTime, tag->attributes, tagLine, inner);
        }
        copied = tag->end;
        at = tag->end - 1;
    }
    inner.output.append(body.substr(copied));
    for (Failure &failure : inner.failures) result.failures.push_back(std::move(failure));
    return inner.output;
}

void PageProcessor::HostVarTag(const ParsedTag &tag, size_t line, RenderResult &result) {
    const std::string *variable = Find(tag.attributes, "name");
    if (variable == nullptr) {
        Fail({tag.name, "host", line, "the <quibVar> tag has no name", "Add name=\"...\" to the tag."}, result);
    } else if (std::optional<std::string> value = loops_.Find(*variable)) {
        result.output += EscapeHtml(*value);
    }
}

RenderResult PageProcessor::Render(std::string_view page) {
    RenderResult result;
    size_t copied = 0;
    size_t at = page.find('<');
    while (at != std::string_view::npos) {
        const std::string name = TagNameAt(page, at);
        bool container = false;
        const bool isDate = EqualsIgnoringCase(name, "quibDate"), isTime = EqualsIgnoringCase(name, "quibTime");
        const bool isVar = EqualsIgnoringCase(name, "quibVar");
        const bool isLoop = IsLoopTag(name);
        const bool isModule =
            !isDate && !isTime && !isVar && !isLoop && !name.empty() && runner_.IsModuleTag(name, &container);
        if (!isDate && !isTime && !isVar && !isLoop && !isModule) {
            at = page.find('<', at + 1);
            continue;
        }
        std::optional<ParsedTag> tag = ParseTagAt(page, at);
        if (!tag || tag->closing) {
            // A stray closing tag, or a '<name' that never ends: text.
            at = page.find('<', at + 1);
            continue;
        }
        const size_t line = LineAt(page, at, 1 + lineOffset_);
        result.output.append(page.substr(copied, at - copied));
        size_t next = tag->end;

        std::string missing;
        if (!SubstituteAttributes(tag->attributes, loops_.Lookup(), missing)) {
            // The tag does not run, nor does its body.
            Fail({tag->name, "host", line, missing, "Set the page variable before this tag, or correct its name."},
                 result);
            if ((container || isLoop) && !tag->selfClosing) {
                if (std::optional<ParsedTag> closing = FindClosingTag(page, tag->end, tag->name)) next = closing->end;
            }
        } else if (isLoop) {
            next = RenderLoop(page, *tag, line, result);
        } else if (isDate || isTime) {
            HostDateTag(tag->name, isTime, tag->attributes, line, result);
        } else if (isVar) {
            HostVarTag(*tag, line, result);
        } else {
            std::optional<std::string> body;
            bool runnable = true;
            if (container && !tag->selfClosing) {
                std::optional<ParsedTag> closing = FindClosingTag(page, tag->end, tag->name);
                if (!closing) {
                    runnable = false;
                    Fail({tag->name, "host", line, "the <" + tag->name + "> tag has no closing </" + tag->name + "> tag",
                          "Close the tag; its body runs up to the closing tag."},
                         result);
                } else {
                    body = ExpandHostTagsInBody(page.substr(tag->end, closing->begin - tag->end), line, result);
                    next = closing->end;
                }
            }
            if (runnable) {
                TagOutcome outcome = runner_.RunModuleTag(tag->name, tag->attributes, body);
                for (const std::string &unused : outcome.unusedAttributes) {
                    result.failures.push_back({tag->name, "", line, UnusedAttributeWarning(unused, tag->name), "", true});
                }
                for (const std::string &warning : outcome.warnings) {
                    result.failures.push_back({tag->name, "", line, warning, "", true});
                }
                result.output += FormatHostTags(outcome.output, line, result);
                if (outcome.result != 0 || !outcome.reports.empty()) {
                    const std::string code = outcome.result == 0 ? "0" : FourCCText(outcome.result);
                    if (outcome.reports.empty()) {
                        Fail({tag->name, code, line, "the tag failed", ""}, result);
                    }
                    for (const TagReport &report : outcome.reports) {
                        Fail({tag->name, code, line, DecodeBasicEntities(report.message),
                              DecodeBasicEntities(report.suggestion)},
                             result);
                    }
                }
            }
        }
        copied = next;
        at = page.find('<', next);
    }
    result.output.append(page.substr(copied));
    return result;
}

}  // namespace florrim::host
