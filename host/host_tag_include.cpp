// The host's quibInclude: another page of the site rendered in this one's session, within its depth and bytes.
#include "host/page_processor.h"

#include "host/page_run.h"

namespace florrim::host {

// Resolves the file attribute through the runner and renders the bytes it gives with the same
// Render that loop bodies use, into the including page's sink. includes_ holds the pages now open
// inside one another; both the depth limit and the cycle test read it, so it is pushed and popped
// right around Render. Each refusal becomes one Failure on the including tag's line, and nothing
// of the refused page is rendered.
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
    // Entered before the cycle test, because that test compares the key filled in here. When it
    // fails the function returns before the guard below exists, so LeaveInclude is not called.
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
    // The outermost page is not in includes_, so it is compared by itself.
    bool cycle = top && top->key == place.key;
    for (const TagRunner::PagePlace &included : includes_)
        cycle = cycle || included.key == place.key;
    if (cycle) {
        Fail(run, {tag.name, "host", line, "the include goes round in a cycle: " + chain(place.shown),
                   "Include a page that does not include this one."});
        return;
    }
    // Tested before the bytes are added, so a refused page uses up none of the allowance. A page
    // included twice counts twice.
    if (includedBytes_ + bytes.size() > kMaxPageIncludedBytes) {
        Fail(run, {tag.name, "host", line,
                   "the page's includes read more than " + std::to_string(kMaxPageIncludedBytes) +
                       " bytes in all, the most a page reads",
                   "Include fewer or smaller pages."});
        return;
    }
    includedBytes_ += bytes.size();
    const size_t outerOffset = lineOffset_, outerColumnOffset = columnOffset_;
    // Lines in the included page count from its own start, even when the tag stands inside a
    // loop's body.
    lineOffset_ = columnOffset_ = 0;
    includes_.push_back(place);
    std::vector<Failure> failures = Render(bytes, run.sink);
    includes_.pop_back();
    lineOffset_ = outerOffset;
    columnOffset_ = outerColumnOffset;
    for (Failure &failure : failures) {
        // A failure from a deeper include already names its file and keeps it.
        if (failure.file.empty()) failure.file = place.shown;
        run.failures.push_back(std::move(failure));
    }
}

} // namespace florrim::host
