// The page processor: finds tags in a page, runs them, and writes the page out as it goes.
//
// Text outside tags is copied byte for byte, and written to the sink before
// the tag that follows it runs. A tag is recognised by its name, in any
// letter case:
//   * the module's registered tags go to the module (through TagRunner); a
//     tag registered as a container (tagKind 16) receives as its body the
//     text up to its matching closing tag (same-named tags inside it nest),
//     and both tags and the body are replaced by the output. A container
//     written as <name ... /> has no body. A container without a closing tag
//     does not run and is reported.
//   * the host's own tags, one table of them (host/host_tags.h) saying where
//     each is the host's: quibDate and quibTime (host/date_format.h),
//     <quibVar name="x">, which writes page variable x, HTML-escaped (nothing
//     when it is not set; encode="url" or "none" otherwise), <quibLoop>
//     (host/loop.h), which renders its body once per round, <quibInclude>,
//     which renders another page of the site in this one's session,
//     <quibRedirect>, which notes where a .post. page sends the browser after
//     its work, and <quibRequire>, which ends the page with its message when
//     a form field it names is empty.
//   * in the attribute values of all of these, {name} is replaced by the
//     variable's value (host/substitution.h) before the tag runs; a variable
//     that is not set, or a visitor's value that a location may not take,
//     fails the tag, which then does not run.
//   * any other tag is text.
// Inside a container's body the host's own tags are replaced by what they
// print before the module receives the body (so a body can hold a page
// variable, escaped as quibVar always prints it); module tags there stay text.
// A tag that does not end with '>' before the next unquoted '<' is text
// (host/markup.h). Comments: an HTML comment <!-- ... --> is text, and no tag
// in it runs; the engine's comment <!--- ... ---> is removed from the page with
// everything in it (one that is never closed is reported, and the rest of the
// page is text).
// The output of a module tag goes to the sink as the module writes it and is
// never searched for tags, with one exception: quibGetFileInfo writes its
// dates and times as quibDate and quibTime tags for the host to format.
//
// A failed tag (a module result other than 0, a host tag that cannot be
// formatted) becomes a Failure. Unless reports are turned off, each failure
// is also shown in place, after whatever output the tag gave (as
// SetFailureBlock makes it, when it is given), as
//   <div class="florrim-error"><strong>&lt;TAG&gt; failed (CODE)</strong> MESSAGE <em>SUGGESTION</em>
//   <small>fileLocation &quot;WRITTEN&quot; is /PATH in the site</small></div>
// (the last part for each location of the tag that resolves, when the site
// is known: SetSiteResolver), with the reports' plain texts (TagReport) escaped, so that no report
// can put markup into the page.
//
// The slips a page renders with all the same (a quib tag no one knows, quotes
// that do not balance, a value a tag reads as its default (host/page_checks.h),
// quibVar of a variable not set, a closing tag that closes nothing, an
// attribute written twice) are warnings: Failures with warning set and the
// column of the tag or attribute, which change no byte of the page. A slip in
// a loop's body is one warning, however many rounds show it.
#ifndef FLORRIM_HOST_PAGE_PROCESSOR_H
#define FLORRIM_HOST_PAGE_PROCESSOR_H

#include "host/date_format.h"
#include "host/host_tags.h"
#include "host/loop.h"
#include "host/markup.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

struct ParsedTag;
class SiteResolver;

// Included pages inside included pages: a chain this deep is a mistake, even without a cycle.
constexpr size_t kMaxIncludeDepth = 16;
// Bytes of included pages one page reads in all (an include in a loop reads its file each round).
constexpr uint64_t kMaxPageIncludedBytes = 64u << 20;

// A report of a tag's failure, in plain text whoever made it: the module
// sends its reports HTML-escaped, and the session decodes them as they
// arrive; the host writes its own plain. Only the failure block shown in the
// page escapes them, once.
struct TagReport {
    std::string message;    // plain text
    std::string suggestion; // plain text, may be empty
};

// Where a rendered page goes, piece by piece, in order.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void Write(const char *bytes, size_t count) = 0;
};

// A sink that appends to a string.
class StringSink : public PageSink {
public:
    explicit StringSink(std::string &text) : text_(text) {}
    void Write(const char *bytes, size_t count) override { text_.append(bytes, count); }

private:
    std::string &text_;
};

struct TagOutcome {
    uint32_t result = 0;
    std::string output; // what the module wrote, when it was not written to a sink
    std::vector<TagReport> reports;
    std::vector<std::string> unusedAttributes; // host/attribute_use.h
    // Warnings from the host about the run, such as a tag the region disables (plain text).
    std::vector<std::string> warnings;
    // With debugging asked: the module's line naming the system call that failed in the tag (plain text).
    std::string debug;
};

// What the processor needs from a host.
class TagRunner {
public:
    virtual ~TagRunner() = default;
    // Whether the module registered a tag of this name (ignoring ASCII case),
    // and whether it is a container.
    virtual bool IsModuleTag(std::string_view name, bool *container) const = 0;
    // Runs one tag; name as written in the page; body only for containers.
    // The tag's output goes to `output` as the module writes it. By default
    // RunModuleTag runs it and its outcome's output is written afterwards.
    virtual TagOutcome RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                        const std::optional<std::string> &body, PageSink &output);
    // Runs one tag and keeps its output in the outcome (used by RunModuleTagInto's default).
    virtual TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                                    const std::optional<std::string> &body);
    virtual std::optional<std::string> PageVariable(const std::string &name) const = 0;
    // The names of the module's tags as it registered them, and of the
    // variables set now, for the warnings that name the nearest one. None by default.
    virtual std::vector<std::string> ModuleTagNames() const { return {}; }
    virtual void ForEachVariableName(const std::function<void(std::string_view)> &) const {}
    // Whether the variable holds a visitor's value, which a location may take
    // only as a name (host/substitution.h). By default the request's values,
    // url.NAME and form.NAME, whoever set them; a runner that keeps the
    // variables the module sets adds those it set while VisitorValueInTag().
    virtual bool IsVisitorVariable(const std::string &name) const;
    // The page being rendered, for the chain of a quibInclude: its path from
    // the site root, and a key that is equal for two names of one file.
    struct PagePlace {
        std::string shown; // "/parts/header.html"
        std::string key;
    };
    virtual std::optional<PagePlace> ThisPage() const { return std::nullopt; }
    // Opens the file a quibInclude names, resolved and refused as any of the
    // page's locations; on success its bytes are in `bytes` and the page's
    // locations (and the page itself) are the included file's until
    // LeaveInclude. False with the reason (plain text) otherwise. None by default.
    virtual bool EnterInclude(const std::string &location, PagePlace &place, std::string &bytes, std::string &error);
    virtual void LeaveInclude() {}
    // Whether the module tag running now took a visitor's value in one of its
    // attributes: what it sets is then the visitor's too. The page processor
    // says so around each run.
    bool VisitorValueInTag() const { return visitorValueInTag_; }
    void SetVisitorValueInTag(bool took) { visitorValueInTag_ = took; }

private:
    bool visitorValueInTag_ = false;
};

// A location a failed tag named, for the operator's text alone (never a
// visitor's): as written, and where it led, from the site root and on disk.
struct FailureLocation {
    std::string attribute; // "fileLocation"
    std::string written;   // "parts/nav.html"
    std::string inSite;    // "/guestbook/parts/nav.html"
    std::string native;    // the server's path
};

struct Failure {
    std::string tag;        // as written
    std::string code;       // the result as four characters ("QIPV"), or "host" for the host's tags
    size_t line = 0;        // of the page, from 1
    std::string message;    // plain text
    std::string suggestion; // plain text, may be empty
    // Not a failure but a warning (an attribute the module never used, a
    // slip in the page's markup): nothing is shown in the page, and the code is empty.
    bool warning = false;
    size_t column = 0; // of the line, from 1, counting characters; 0 when not known
    // The included file the line is in, from the site root ("/parts/header.html"); empty: the page itself.
    std::string file = {};
    // The failed tag's locations that resolved, in the order written.
    std::vector<FailureLocation> locations = {};
    // With debugging asked, on a tag's last failure: the system call that failed in it (plain text), for the operator.
    std::string debug = {};
};

struct RenderResult {
    std::string output;
    std::vector<Failure> failures;
};

class PageProcessor {
public:
    PageProcessor(TagRunner &runner, bool showReports)
        : runner_(runner), showReports_(showReports),
          loops_([this](const std::string &name) { return runner_.PageVariable(name); },
                 [this](const std::string &name) { return runner_.IsVisitorVariable(name); }) {}
    // The page's site and folder, so that a failed tag's block and line can
    // say where its locations led; none by default, and then they do not.
    void SetSiteResolver(const SiteResolver *site) { site_ = site; }
    // Replaces the block above for each failure shown in place (serve's visitors see another).
    void SetFailureBlock(std::function<std::string(const Failure &)> block) { failureBlock_ = std::move(block); }
    // Renders the page into the sink; answers the failures, in page order.
    std::vector<Failure> Render(std::string_view page, PageSink &sink);
    // The same, into a string.
    RenderResult Render(std::string_view page);

    // Whether the page is one that runs for a submitted form (its name holds
    // ".post."), where quibRedirect may answer; by default not.
    void SetPostPage(bool post) { postPage_ = post; }
    // Where the page's quibRedirect sends the browser once the page has run
    // ("/guestbook/"), or nullopt: none ran, or a quibRequire stopped the page.
    const std::optional<std::string> &Redirect() const { return redirect_; }
    // Whether a quibRequire stopped the page before its end.
    bool StoppedByRequire() const { return stopped_; }

private:
    // One Render call (host/page_run.h) and its line counter (host/page_lines.h).
    struct Run;
    class Lines;

    // The scan and the dispatch to the handlers (page_processor.cpp).
    // Runs a host tag of the page; answers where the page goes on.
    size_t RunHostTag(Run &run, std::string_view page, const HostTag &host, const ParsedTag &tag, size_t line,
                      size_t column, Lines &lines, ClosingTagMatcher &closings);
    // The host's failure of a tag whose opt-in word is none of those it takes; true when it failed.
    bool FailOnInvalidWord(Run &run, const HostTag &host, const ParsedTag &tag, size_t line);
    void FormatHostTags(Run &run, std::string_view text, size_t line);
    std::string ExpandHostTagsInBody(Run &run, std::string_view body, size_t line);

    // The host's own tags: host_tag_values.cpp (quibDate, quibTime, quibVar), host_tag_loop.cpp,
    // host_tag_include.cpp, host_tag_redirect.cpp, host_tag_require.cpp.
    void HostDateTag(Run &run, const std::string &name, bool isTime, const Attributes &attributes, size_t line);
    void HostVarTag(Run &run, const ParsedTag &tag, size_t line, size_t column = 0);
    // Renders a loop's body once per round; answers where the page goes on.
    size_t RenderLoop(Run &run, std::string_view page, const ParsedTag &tag, size_t line, Lines &lines,
                      ClosingTagMatcher &closings);
    void RenderInclude(Run &run, const ParsedTag &tag, size_t line);
    void HostRedirect(Run &run, const ParsedTag &tag, size_t line);
    size_t HostRequire(Run &run, std::string_view page, const ParsedTag &tag, size_t line, ClosingTagMatcher &closings);

    // The warnings about the page's writing (page_warnings.cpp).
    void Warn(Run &run, const std::string &tag, size_t line, size_t column, std::string message);
    // The slips of the markup: an unknown quib name (the tag at page[at]), a
    // tag's quotes, an attribute written twice.
    void WarnUnknownTag(Run &run, std::string_view page, size_t at, std::string_view name, Lines &lines);
    void WarnQuoteFlaws(Run &run, std::string_view name, const std::vector<QuoteFlaw> &flaws, Lines &lines);
    void WarnRepeatedAttributes(Run &run, const ParsedTag &tag, Lines &lines);
    // The values a module tag reads as something else than written, after substitution.
    void WarnModuleTagValues(Run &run, const ParsedTag &tag, Lines &lines, size_t line, size_t column);

    // The module's tags and their outcome (module_tag_run.cpp).
    // Runs a tag of the module (a container with its body, up to its closing tag) into the page;
    // answers where the page goes on.
    size_t RenderModuleTag(Run &run, std::string_view page, const ParsedTag &tag, bool container, size_t line,
                           Lines &lines, ClosingTagMatcher &closings, bool tookVisitorValue);
    // The tag's unused attributes and warnings as notes, and its failure and reports as failures.
    void ReportOutcome(Run &run, const ParsedTag &tag, size_t line, const TagOutcome &outcome, Lines &lines);

    // A failure's block in place and its locations (page_failures.cpp).
    void Fail(Run &run, Failure failure);
    // The locations of the tag that resolve, from the folder of the file it is in.
    std::vector<FailureLocation> ResolvedLocations(const Attributes &attributes,
                                                   const std::function<bool(const std::string &)> &isLocation) const;

    TagRunner &runner_;
    const SiteResolver *site_ = nullptr;
    bool showReports_;
    std::function<std::string(const Failure &)> failureBlock_;
    LoopVariables loops_;
    size_t lineOffset_ = 0;   // lines of the page before the loop body being rendered
    size_t columnOffset_ = 0; // characters before the loop body on its first line
    // Nearest-name searches left for this page: each one looks at every
    // variable set, and a listing sets many.
    size_t nameSearchesLeft_ = 32;
    // The included files being rendered, outermost first (the page itself is not among them).
    std::vector<TagRunner::PagePlace> includes_;
    uint64_t includedBytes_ = 0;
    bool postPage_ = false;
    std::optional<std::string> redirect_;
    bool stopped_ = false;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_PAGE_PROCESSOR_H
