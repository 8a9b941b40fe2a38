// The page processor: scanning, running tags, host tags and the reports shown in place.
#include "host/page_processor.h"

#include "host/attribute_use.h"
#include "host/page_checks.h"
#include "host/page_include.h"
#include "host/protocol.h"
#include "host/site_resolver.h"
#include "host/substitution.h"
#include "host/text.h"

#include <cstring>
#include <set>
#include <tuple>
#include <unordered_set>

namespace florrim::host {

namespace {

// The only tag whose output the host reads again (for its date and time tags).
constexpr std::string_view kDateWritingTag = "quibGetFileInfo";

// A value as one piece of a path or a query: every byte but the unreserved
// ones (A-Z a-z 0-9 - . _ ~) as %XX, so '/', '?', '&', '=', '#' and spaces
// cannot change what the address means.
std::string PercentEncodePiece(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// Why a redirect's location is not a path of this site, or nullopt. Only a
// path beginning with a single '/' stays on the site: "//host" and "/\host"
// name another host to a browser, and so does any scheme ("http:").
std::optional<std::string> RedirectLocationProblem(std::string_view location) {
    if (location[0] != '/') return "it does not begin with /, so it is not a path of this site";
    if (location.size() > 1 && location[1] == '/')
        return "it begins with two slashes, which a browser reads as another site";
    for (const char c : location) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::string("it holds a control character");
        // A browser reads "/\\host" as "//host".
        if (c == '\\') return std::string("it holds a backslash, which a browser may read as a slash");
    }
    return std::nullopt;
}

// The location as a header carries it: bytes beyond printable ASCII, spaces
// and the characters no address holds as they are, as %XX; the rest (the
// path's '/', a query's '?', '&' and '=', an existing %XX) as written.
std::string PercentEncodeForHeader(std::string_view location) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : location) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>^`{|}", c) != nullptr) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// "name, message" as the names between the commas, spaces around them left out; none when not given.
std::vector<std::string> SplitFieldNames(const std::string *fields) {
    std::vector<std::string> names;
    if (fields == nullptr) return names;
    size_t at = 0;
    while (at <= fields->size()) {
        size_t end = fields->find(',', at);
        if (end == std::string::npos) end = fields->size();
        const size_t first = fields->find_first_not_of(" \t", at);
        if (first != std::string::npos && first < end) {
            const size_t last = fields->find_last_not_of(" \t", end - 1);
            names.push_back(fields->substr(first, last - first + 1));
        }
        at = end + 1;
    }
    return names;
}

bool StartsWithAt(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

} // namespace

bool TagRunner::EnterInclude(const std::string &, PagePlace &, std::string &, std::string &error) {
    error = "this host includes no pages";
    return false;
}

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

TagOutcome TagRunner::RunModuleTag(const std::string &, const Attributes &, const std::optional<std::string> &) {
    return {};
}

// Lines and columns are counted from the last place asked for, so a page
// costs one pass; a place before it is counted again from the start of its
// line (or of the text, when it is on an earlier line).
class PageProcessor::Lines {
public:
    explicit Lines(std::string_view text, size_t firstLine = 1, size_t firstColumn = 1)
        : text_(text), firstLine_(firstLine), firstColumn_(firstColumn), line_(firstLine) {}
    size_t LineAt(size_t at) {
        if (at < lineStart_) Restart();
        if (at < counted_) counted_ = at; // on the same line
        const char *next = text_.data() + counted_;
        const char *const end = text_.data() + at;
        while (next < end) {
            const void *newline = std::memchr(next, '\n', static_cast<size_t>(end - next));
            if (newline == nullptr) break;
            ++line_;
            next = static_cast<const char *>(newline) + 1;
            lineStart_ = static_cast<size_t>(next - text_.data());
            columnCounted_ = lineStart_;
            column_ = 1;
        }
        counted_ = at;
        return line_;
    }
    // Characters, not bytes: the bytes that continue a UTF-8 character are not counted.
    size_t ColumnAt(size_t at) {
        LineAt(at);
        if (at < columnCounted_) {
            columnCounted_ = lineStart_;
            column_ = lineStart_ == 0 ? firstColumn_ : 1;
        }
        for (; columnCounted_ < at; ++columnCounted_) {
            if ((static_cast<unsigned char>(text_[columnCounted_]) & 0xC0) != 0x80) ++column_;
        }
        return column_;
    }

private:
    void Restart() {
        counted_ = lineStart_ = columnCounted_ = 0;
        line_ = firstLine_;
        column_ = firstColumn_;
    }
    std::string_view text_;
    size_t firstLine_, firstColumn_;
    size_t counted_ = 0;
    size_t line_;
    size_t lineStart_ = 0;
    size_t columnCounted_ = 0;
    size_t column_ = firstColumn_; // of text_[columnCounted_]
};

struct PageProcessor::Run {
    PageSink &sink;
    std::vector<Failure> failures;
    void Put(std::string_view text) {
        if (!text.empty()) sink.Write(text.data(), text.size());
    }
};

void PageProcessor::Fail(Run &run, Failure failure) {
    if (showReports_ && failureBlock_) {
        run.Put(failureBlock_(failure));
    } else if (showReports_) {
        std::string block = "<div class=\"florrim-error\"><strong>&lt;" + EscapeHtml(failure.tag) + "&gt; failed (" +
                            EscapeHtml(failure.code) + ")</strong> " + EscapeHtml(failure.message);
        if (!failure.suggestion.empty()) block += " <em>" + EscapeHtml(failure.suggestion) + "</em>";
        // Where the location led within the site; the server's own path goes to the operator's line only.
        for (const FailureLocation &location : failure.locations) {
            block += " <small>" + EscapeHtml(location.attribute) + " " + EscapeHtml(QuotedForReport(location.written)) +
                     " is " + EscapeHtml(location.inSite) + " in the site</small>";
        }
        block += "</div>";
        run.Put(block);
    }
    run.failures.push_back(std::move(failure));
}

void PageProcessor::HostDateTag(Run &run, const std::string &name, bool isTime, const Attributes &attributes,
                                size_t line) {
    DateTagResult formatted = FormatDateTag(isTime, attributes);
    if (formatted.ok) {
        run.Put(formatted.text);
    } else {
        Fail(run, {name, "host", line, formatted.error, "Check the tag's value and formatting attributes."});
    }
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

void PageProcessor::HostVarTag(Run &run, const ParsedTag &tag, size_t line, size_t column) {
    const std::string *variable = FindAttribute(tag.attributes, "name");
    if (variable == nullptr) {
        Fail(run, {tag.name, "host", line, "the <quibVar> tag has no name", "Add name=\"...\" to the tag."});
    } else if (std::optional<std::string> value = loops_.Find(*variable)) {
        static const HostTag &var = *FindHostTag("quibVar", TagPlace::Page);
        const std::string_view encode = WordOf(var, "encode", tag.attributes).value_or("html");
        if (encode == "url") {
            run.Put(PercentEncodePiece(*value));
        } else if (encode != "none") {
            run.Put(EscapeHtml(*value));
        } else if (loops_.IsVisitor(*variable)) {
            // Printed as it is, a visitor's value could put markup (a script) into the page.
            Fail(run, {tag.name, "host", line,
                       "\"" + *variable + "\" holds a visitor's value, which is never printed unescaped",
                       "Leave out encode=\"none\" (the value is then HTML-escaped), or use encode=\"url\"."});
        } else {
            run.Put(*value);
        }
    } else {
        std::string message = "<" + tag.name + "> of \"" + *variable + "\", which is not set, printed nothing";
        if (nameSearchesLeft_ > 0) {
            --nameSearchesLeft_;
            NearestName nearest(*variable);
            loops_.ForEachIndexName([&](std::string_view name) { nearest.Consider(name); });
            runner_.ForEachVariableName([&](std::string_view name) { nearest.Consider(name); });
            if (std::optional<std::string> best = nearest.Best()) message += "; did you mean \"" + *best + "\"?";
        }
        Warn(run, tag.name, line, column, std::move(message));
    }
}

void PageProcessor::Warn(Run &run, const std::string &tag, size_t line, size_t column, std::string message) {
    Failure warning{tag, "", line, std::move(message), "", true};
    warning.column = column;
    run.failures.push_back(std::move(warning));
}

void PageProcessor::WarnUnknownTag(Run &run, std::string_view page, size_t at, std::string_view name, Lines &lines) {
    const std::string slash = page[at + 1] == '/' ? "/" : "";
    std::string message = "unknown tag <" + slash + std::string(name) + ">";
    NearestName nearest(name);
    for (const std::string &known : runner_.ModuleTagNames())
        nearest.Consider(known);
    for (const HostTag &known : HostTags())
        nearest.Consider(known.name);
    if (std::optional<std::string> best = nearest.Best()) {
        message += "; did you mean <" + slash + *best + ">?";
    } else {
        message += "; it is neither the module's nor the host's, and is left as text";
    }
    const size_t line = lines.LineAt(at);
    Warn(run, std::string(name), line, lines.ColumnAt(at), std::move(message));
}

void PageProcessor::WarnQuoteFlaws(Run &run, std::string_view name, const std::vector<QuoteFlaw> &flaws, Lines &lines) {
    // The first slip of a tag's quotes throws the pairing of the rest off: the others follow from it.
    if (flaws.empty()) return;
    const QuoteFlaw &flaw = flaws.front();
    const std::string tag(name);
    std::string message;
    switch (flaw.kind) {
    case QuoteFlaw::Kind::NeverClosed:
        message = "the quote that opens the value of " + flaw.attribute + " in <" + tag +
                  "> is never closed, so the tag is left as text";
        break;
    case QuoteFlaw::Kind::RunsOn:
        message = "the quotes in <" + tag + "> do not balance: the quoted value of " + flaw.attribute +
                  " is followed by neither a space nor the tag's end";
        break;
    case QuoteFlaw::Kind::Stray:
        message =
            "the quotes in <" + tag + "> do not balance: a quote stands in " +
            (flaw.attribute.find_first_of("\"'") != std::string::npos ? "the attribute name " + flaw.attribute
                                                                      : "the unquoted value of " + flaw.attribute);
        break;
    case QuoteFlaw::Kind::Typographic:
        message = "the value of " + flaw.attribute + " in <" + tag +
                  "> is written between typographic quotes, which are read as part of it; use \" or '";
        break;
    }
    const size_t line = lines.LineAt(flaw.at);
    Warn(run, tag, line, lines.ColumnAt(flaw.at), std::move(message));
}

void PageProcessor::WarnRepeatedAttributes(Run &run, const ParsedTag &tag, Lines &lines) {
    if (tag.attributes.size() < 2) return;
    // A tag of a few attributes compares them pair by pair, without a set of
    // copies; one of very many, by lower-case name in one pass.
    constexpr size_t kFewAttributes = 8;
    const bool few = tag.attributes.size() <= kFewAttributes;
    const auto writtenBefore = [&](size_t i) {
        for (size_t j = 0; j < i; ++j) {
            if (EqualsIgnoringCase(tag.attributes[j].first, tag.attributes[i].first)) return true;
        }
        return false;
    };
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < tag.attributes.size(); ++i) {
        const std::string &name = tag.attributes[i].first;
        const bool first = few ? !writtenBefore(i) : seen.insert(LowerAscii(name)).second;
        if (first || TakesRepeatedParameter(tag.name, name)) continue;
        const size_t line = lines.LineAt(tag.attributeAt[i]);
        Warn(run, tag.name, line, lines.ColumnAt(tag.attributeAt[i]),
             "attribute " + name + " is written more than once in <" + tag.name + ">; only the first counts");
    }
}

void PageProcessor::WarnModuleTagValues(Run &run, const ParsedTag &tag, Lines &lines, size_t line, size_t column) {
    if (std::optional<std::string> itself = PageItselfWarning(tag.name, tag.attributes))
        Warn(run, tag.name, line, column, std::move(*itself));
    for (ValueWarning &warning : CheckParameterValues(tag.name, tag.attributes)) {
        const size_t at = tag.attributeAt[warning.attribute];
        const size_t attributeLine = lines.LineAt(at);
        Warn(run, tag.name, attributeLine, lines.ColumnAt(at), std::move(warning.message));
    }
}

size_t PageProcessor::RenderLoop(Run &run, std::string_view page, const ParsedTag &tag, size_t line, Lines &lines,
                                 ClosingTagMatcher &closings) {
    if (tag.selfClosing) return tag.end;
    std::optional<ParsedTag> closing = closings.ClosingOf(tag);
    if (!closing) {
        Fail(run, {tag.name, "host", line, "the <" + tag.name + "> tag has no closing </" + tag.name + "> tag",
                   "Close the tag; its body runs up to the closing tag."});
        return tag.end;
    }
    LoopPlan plan;
    std::string error;
    const bool planned =
        loops_.Depth() < kMaxLoopNesting ? PlanLoop(tag.attributes, loops_.Lookup(), plan, error) : false;
    if (!planned) {
        if (error.empty()) error = "loops are nested more than " + std::to_string(kMaxLoopNesting) + " deep";
        Fail(run, {tag.name, "host", line, error, "Give count the name of a page variable holding a whole number."});
        return closing->end;
    }
    const std::string_view body = page.substr(tag.end, closing->begin - tag.end);
    const size_t outerOffset = lineOffset_, outerColumnOffset = columnOffset_;
    lineOffset_ = lines.LineAt(tag.end) - 1;
    columnOffset_ = lines.ColumnAt(tag.end) - 1;
    // A slip in the body is one slip however many rounds show it.
    std::set<std::tuple<size_t, size_t, std::string>> warned;
    LoopVariables::Binding index(loops_, plan.index);
    // What the rounds write is counted on its way to the sink.
    class CountingSink : public PageSink {
    public:
        explicit CountingSink(PageSink &inner) : inner_(inner) {}
        void Write(const char *bytes, size_t count) override {
            written += count;
            inner_.Write(bytes, count);
        }
        size_t written = 0;

    private:
        PageSink &inner_;
    } counted(run.sink);
    const size_t startFailures = run.failures.size();
    for (uint64_t round = 1; round <= plan.rounds; ++round) {
        if (counted.written > kMaxLoopBytes || run.failures.size() - startFailures > kMaxLoopFailures) {
            Fail(run, {tag.name, "host", line,
                       "the loop rendered more than " + std::to_string(kMaxLoopBytes) + " bytes or " +
                           std::to_string(kMaxLoopFailures) + " failures, the most one loop renders",
                       "Make the count smaller, or split the page."});
            break;
        }
        if (!loops_.TakeBody(body.size())) {
            Fail(run, {tag.name, "host", line,
                       "the page's loops rendered " + std::to_string(kMaxPageLoopBodyBytes) +
                           " bytes of their bodies in all, the most a page renders",
                       "Make the counts smaller, or split the page."});
            break;
        }
        if (!loops_.TakeRound()) {
            Fail(run,
                 {tag.name, "host", line,
                  "the page's loops ran " + std::to_string(kMaxPageLoopRounds) + " rounds in all, the most a page runs",
                  "Make the counts smaller, or split the page."});
            break;
        }
        index.Set(round);
        for (Failure &failure : Render(body, counted)) {
            if (failure.warning &&
                !warned.emplace(failure.line, failure.column, failure.file + "\n" + failure.message).second)
                continue;
            run.failures.push_back(std::move(failure));
        }
        if (stopped_) break;
    }
    lineOffset_ = outerOffset;
    columnOffset_ = outerColumnOffset;
    return closing->end;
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

void PageProcessor::RenderInclude(Run &run, const ParsedTag &tag, size_t line) {
    const std::string *file = FindAttribute(tag.attributes, "file");
    if (file == nullptr || file->empty()) {
        Fail(run, {tag.name, "host", line, "the <" + tag.name + "> tag names no file",
                   "Add file=\"/parts/header.html\" (from the site root) or a path beside the page."});
        return;
    }
    const std::optional<TagRunner::PagePlace> top = runner_.ThisPage();
    auto chain = [&](const std::string &last) {
        std::string text = top ? top->shown : std::string("the page");
        for (const TagRunner::PagePlace &included : includes_)
            text += " -> " + included.shown;
        return text + " -> " + last;
    };
    if (includes_.size() >= kMaxIncludeDepth) {
        Fail(run, {tag.name, "host", line,
                   "pages are included more than " + std::to_string(kMaxIncludeDepth) + " deep: " + chain(*file),
                   "Include fewer pages inside one another."});
        return;
    }
    TagRunner::PagePlace place;
    std::string bytes, error;
    if (!runner_.EnterInclude(*file, place, bytes, error)) {
        Failure failure{tag.name, "host", line, std::move(error), ""};
        failure.locations = ResolvedLocations(tag.attributes, [](const std::string &name) { return name == "file"; });
        Fail(run, std::move(failure));
        return;
    }
    // Left however the rendering ends, so the page's locations are its own again.
    struct Entered {
        TagRunner &runner;
        ~Entered() { runner.LeaveInclude(); }
    } entered{runner_};
    bool cycle = top && top->key == place.key;
    for (const TagRunner::PagePlace &included : includes_)
        cycle = cycle || included.key == place.key;
    if (cycle) {
        Fail(run, {tag.name, "host", line, "the include goes round in a cycle: " + chain(place.shown),
                   "Include a page that does not include this one."});
        return;
    }
    if (includedBytes_ + bytes.size() > kMaxPageIncludedBytes) {
        Fail(run, {tag.name, "host", line,
                   "the page's includes read more than " + std::to_string(kMaxPageIncludedBytes) +
                       " bytes in all, the most a page reads",
                   "Include fewer or smaller pages."});
        return;
    }
    includedBytes_ += bytes.size();
    const size_t outerOffset = lineOffset_, outerColumnOffset = columnOffset_;
    lineOffset_ = columnOffset_ = 0;
    includes_.push_back(place);
    std::vector<Failure> failures = Render(bytes, run.sink);
    includes_.pop_back();
    lineOffset_ = outerOffset;
    columnOffset_ = outerColumnOffset;
    for (Failure &failure : failures) {
        if (failure.file.empty()) failure.file = place.shown;
        run.failures.push_back(std::move(failure));
    }
}

void PageProcessor::HostRedirect(Run &run, const ParsedTag &tag, size_t line) {
    const std::string *location = FindAttribute(tag.attributes, "location");
    std::string refusal;
    std::string suggestion = "Write a path of this site beginning with a single /, as location=\"/guestbook/\".";
    if (!postPage_) {
        refusal =
            "only a page whose name holds \".post.\" (one that runs for a submitted form) answers with a redirect";
        suggestion = "Put the tag in the page the form posts to, named as sign.post.html.";
    } else if (location == nullptr || location->empty()) {
        refusal = "the <" + tag.name + "> tag names no location";
    } else if (std::optional<std::string> why = RedirectLocationProblem(*location)) {
        refusal = "the location " + QuotedForReport(*location) + " was refused: " + *why;
    } else if (redirect_) {
        refusal = "the page already redirects to " + QuotedForReport(*redirect_);
    }
    if (!refusal.empty()) {
        Fail(run, {tag.name, "host", line, std::move(refusal), std::move(suggestion)});
        return;
    }
    redirect_ = PercentEncodeForHeader(*location);
}

size_t PageProcessor::HostRequire(Run &run, std::string_view page, const ParsedTag &tag, size_t line,
                                  ClosingTagMatcher &closings) {
    std::optional<std::string_view> body;
    size_t next = tag.end;
    if (!tag.selfClosing) {
        if (std::optional<ParsedTag> closing = closings.ClosingOf(tag)) {
            body = page.substr(tag.end, closing->begin - tag.end);
            next = closing->end;
        }
    }
    const std::vector<std::string> fields = SplitFieldNames(FindAttribute(tag.attributes, "fields"));
    if (fields.empty()) {
        Fail(run, {tag.name, "host", line, "the <" + tag.name + "> tag names no fields",
                   "Add fields=\"name,message\": the form fields that must not be empty."});
        return next;
    }
    std::string missing;
    for (const std::string &field : fields) {
        std::optional<std::string> value = runner_.PageVariable("form." + field);
        if (value && value->find_first_not_of(" \t\r\n") != std::string::npos) continue;
        missing += (missing.empty() ? "" : ", ") + field;
    }
    if (missing.empty()) return next;
    if (body) {
        run.Put(ExpandHostTagsInBody(run, *body, line));
    } else {
        run.Put("<p class=\"florrim-required\">Please fill in: " + EscapeHtml(missing) + ".</p>");
    }
    stopped_ = true;
    redirect_.reset();
    return next;
}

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

std::vector<FailureLocation>
PageProcessor::ResolvedLocations(const Attributes &attributes,
                                 const std::function<bool(const std::string &)> &isLocation) const {
    std::vector<FailureLocation> locations;
    if (site_ == nullptr) return locations;
    // An included page's locations are taken from its own folder, as the tags in it took them.
    std::optional<SiteResolver> beside;
    if (!includes_.empty()) {
        NativePath file = site_->Root();
        const std::string &shown = includes_.back().shown;
        for (size_t at = 1; at < shown.size();) {
            size_t end = shown.find('/', at);
            if (end == std::string::npos) end = shown.size();
            file.pieces.push_back(shown.substr(at, end - at));
            at = end + 1;
        }
        std::string error;
        beside.emplace();
        if (!beside->OpenBeside(*site_, file.Text(), &error)) return locations;
    }
    const SiteResolver &from = beside ? *beside : *site_;
    std::set<std::string> seen;
    for (const auto &[name, value] : attributes) {
        // The first of a name is the one a tag reads.
        if (value.empty() || !isLocation(name) || !seen.insert(LowerAscii(name)).second) continue;
        const Resolution resolution = from.Resolve(value);
        if (!resolution.ok) continue;
        locations.push_back({name, value, SitePathOf(site_->RealRoot(), resolution.nativePath), resolution.nativePath});
    }
    return locations;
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
        fail(DecodeBasicEntities(report.message), DecodeBasicEntities(report.suggestion));
    run.failures.back().debug = outcome.debug;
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
