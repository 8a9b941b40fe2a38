// The page processor: finds tags in a page, runs them, and puts their output in their place.
//
// Text outside tags is copied byte for byte. A tag is recognised by its name,
// in any letter case:
//   * the module's registered tags go to the module (through TagRunner); a
//     tag registered as a container (tagKind 16) receives as its body the
//     text up to its matching closing tag (same-named tags inside it nest),
//     and both tags and the body are replaced by the output. A container
//     written as <name ... /> has no body. A container without a closing tag
//     does not run and is reported.
//   * the host's own quibDate and quibTime (host/date_format.h),
//     <quibVar name="x">, which writes page variable x, HTML-escaped (nothing
//     when it is not set), and <quibLoop> (host/loop.h), which renders its
//     body once per round.
//   * in the attribute values of all of these, {name} is replaced by the
//     variable's value (host/substitution.h) before the tag runs; a variable
//     that is not set fails the tag, which then does not run.
//   * any other tag is text.
// Inside a container's body the host's own tags are replaced by what they
// print before the module receives the body (so a body can hold a page
// variable, escaped as quibVar always prints it); module tags there stay text.
// The output of a module tag is never searched for module tags or quibVar
// again (an included file cannot run tags), only for quibDate and quibTime,
// which the module writes for the host to format.
//
// A failed tag (a module result other than 0, a host tag that cannot be
// formatted) becomes a Failure. Unless reports are turned off, each failure
// is also shown in place, after whatever output the tag gave, as
//   <div class="florrim-error"><strong>&lt;TAG&gt; failed (CODE)</strong> MESSAGE <em>SUGGESTION</em></div>
// with the texts turned from the module's HTML into plain text and escaped
// again, so that no report can put markup into the page.
#ifndef FLORRIM_HOST_PAGE_PROCESSOR_H
#define FLORRIM_HOST_PAGE_PROCESSOR_H

#include "host/date_format.h"
#include "host/loop.h"
#include "host/markup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

struct ParsedTag;

struct TagReport {
    std::string message;     // HTML, as the module sent it
    std::string suggestion;  // HTML
};

struct TagOutcome {
    uint32_t result = 0;
    std::string output;
    std::vector<TagReport> reports;
    std::vector<std::string> unusedAttributes;  // host/attribute_use.h
    // Warnings from the host about the run, such as a tag the region disables (plain text).
    std::vector<std::string> warnings;
};

// What the processor needs from a host.
class TagRunner {
public:
    virtual ~TagRunner() = default;
    // Whether the module registered a tag of this name (ignoring ASCII case),
    // and whether it is a container.
    virtual bool IsModuleTag(std::string_view name, bool *container) const = 0;
    // Runs one tag; name as written in the page; body only for containers.
    virtual TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                                    const std::optional<std::string> &body) = 0;
    virtual std::optional<std::string> PageVariable(const std::string &name) const = 0;
};

struct Failure {
    std::string tag;         // as written
    std::string code;        // the result as four characters ("QIPV"), or "host" for the host's tags
    size_t line = 0;         // of the page, from 1
    std::string message;     // plain text
    std::string suggestion;  // plain text, may be empty
    // Not a failure but a warning (an attribute the module never used): the
    // tag ran, nothing is shown in the page, and the code is empty.
    bool warning = false;
};

struct RenderResult {
    std::string output;
    std::vector<Failure> failures;
};

class PageProcessor {
public:
    PageProcessor(TagRunner &runner, bool showReports)
        : runner_(runner), showReports_(showReports),
          loops_([this](const std::string &name) { return runner_.PageVariable(name); }) {}
    RenderResult Render(std::string_view page);

private:
    void HostDateTag(const std::string &name, bool isTime, const Attributes &attributes, size_t line,
                     RenderResult &result);
    std::string FormatHostTags(std::string_view text, size_t line, RenderResult &result);
    std::string ExpandHostTagsInBody(std::string_view body, size_t line, RenderResult &result);
    void HostVarTag(const ParsedTag &tag, size_t line, RenderResult &result);
    void Fail(Failure failure, RenderResult &result);
    // Renders a loop's body once per round; answers where the page goes on.
    size_t RenderLoop(std::string_view page, const ParsedTag &tag, size_t line, RenderResult &result);

    TagRunner &runner_;
    bool showReports_;
    LoopVariables loops_;
    size_t lineOffset_ = 0;  // lines of the page before the loop body being rendered
};

}  // namespace florrim::host

#endif  // FLORRIM_HOST_PAGE_PROCESSOR_H
