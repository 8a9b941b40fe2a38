// The host's quibLoop: its body rendered once per round, within the loop's and the page's bounds (host/loop.h).
#include "host/page_processor.h"

#include "host/page_lines.h"
#include "host/page_run.h"

#include <set>
#include <tuple>

namespace florrim::host {

// Finds the closing tag, plans the rounds from the attributes, then renders the same body text
// once per round with the index bound to the round's number, from 1 up. The result is the offset
// in page to go on from: past the closing tag, or just past the opening one when the tag closes
// itself or has no closing tag. Limits on one loop are counted here, those shared by the page's
// loops in loops_.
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
    // Nested too deep, PlanLoop is not called and error stays empty, which is how the nesting
    // message below gets chosen.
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
    // Bound after PlanLoop has read the count, so the count is looked up without this loop's own
    // index.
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
        // Looked at between rounds, so the round that crosses a bound is still written whole.
        if (counted.written > kMaxLoopBytes || run.failures.size() - startFailures > kMaxLoopFailures) {
            Fail(run, {tag.name, "host", line,
                       "the loop rendered more than " + std::to_string(kMaxLoopBytes) + " bytes or " +
                           std::to_string(kMaxLoopFailures) + " failures, the most one loop renders",
                       "Make the count smaller, or split the page."});
            break;
        }
        // Charges the body's source length, not what it prints: a 10-byte body run 4 times in each
        // of 3 outer rounds takes 120 bytes.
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
            // Only warnings are dropped as repeats; other failures are kept every round and count
            // towards kMaxLoopFailures.
            if (failure.warning &&
                !warned.emplace(failure.line, failure.column, failure.file + "\n" + failure.message).second)
                continue;
            run.failures.push_back(std::move(failure));
        }
        // Comes after the round's failures are moved out, so those of the stopping round are still
        // reported.
        if (stopped_) break;
    }
    // Every break above lands here, and the early returns come before the offsets change.
    lineOffset_ = outerOffset;
    columnOffset_ = outerColumnOffset;
    return closing->end;
}

} // namespace florrim::host
