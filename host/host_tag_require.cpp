// The host's quibRequire: the page ends with its message when a form field it names is empty.
#include "host/page_processor.h"

#include "host/page_run.h"
#include "host/text.h"

namespace florrim::host {

namespace {

// "name, message" as the names between the commas, spaces around them left out; none when not given.
std::vector<std::string> SplitFieldNames(const std::string *fields) {
    std::vector<std::string> names;
    if (fields == nullptr) return names;
    size_t at = 0;
    // For "name, message" the first pass takes "name" and sets at to 5; the second skips the space
    // and takes 7 characters from 6.
    while (at <= fields->size()) {
        size_t end = fields->find(',', at);
        if (end == std::string::npos) end = fields->size();
        const size_t first = fields->find_first_not_of(" \t", at);
        // Leaves out an empty piece: in "a,,b" the search from 2 finds the second comma, which is
        // end itself.
        if (first != std::string::npos && first < end) {
            const size_t last = fields->find_last_not_of(" \t", end - 1);
            names.push_back(fields->substr(first, last - first + 1));
        }
        at = end + 1;
    }
    return names;
}

} // namespace

// Returns where the page goes on even when fields are missing; it is stopped_ that ends the page.
// A missing closing tag is no failure, the tag then simply has no body.
size_t PageProcessor::HostRequire(Run &run, std::string_view page, const ParsedTag &tag, size_t line,
                                  ClosingTagMatcher &closings) {
    // Unset differs from empty: a tag closed at once has an empty body, which replaces the default
    // message with nothing.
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
        // A field that is not set counts as missing, just like one holding only spaces, tabs or
        // line breaks.
        if (value && value->find_first_not_of(" \t\r\n") != std::string::npos) continue;
        missing += (missing.empty() ? "" : ", ") + field;
    }
    if (missing.empty()) return next;
    if (body) {
        run.Put(ExpandHostTagsInBody(run, *body, line));
    } else {
        run.Put("<p class=\"florrim-required\">Please fill in: " + EscapeHtml(missing) + ".</p>");
    }
    // RenderLoop reads this after each round, so a tag inside a loop ends its rounds too.
    stopped_ = true;
    // A quibRedirect earlier in the page may have set this; dropping it keeps the browser on the
    // message.
    redirect_.reset();
    return next;
}

} // namespace florrim::host
