// The loop tag's plan and the loop indices in force.
#include "host/loop.h"

#include "host/text.h"

namespace florrim::host {

namespace {

// Turns a loop tag's attributes into a checked plan, and answers variable names while loop bodies
// render. PlanLoop settles the count before the index and stops at the first fault, leaving one
// sentence in error. LoopVariables puts its stack of indices in front of the page's own lookup.
bool IsName(const std::string &text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

} // namespace

bool IsLoopTag(std::string_view name) { return EqualsIgnoringCase(name, "quibLoop"); }

bool PlanLoop(const Attributes &attributes, const VariableLookup &pageVariables, LoopPlan &plan, std::string &error) {
    const std::string *count = FindAttribute(attributes, "count");
    if (count == nullptr || count->empty()) {
        error = "the <quibLoop> tag has no count";
        return false;
    }
    std::string rounds = *count;
    if (!IsWholeNumber(rounds)) {
        // Looked up once, not followed further: a variable whose value is another variable's name
        // fails the check below.
        std::optional<std::string> value = pageVariables(*count);
        if (!value) {
            error = "the page variable \"" + *count + "\" given as the count of <quibLoop> is not set";
            return false;
        }
        rounds = *value;
        if (!IsWholeNumber(rounds)) {
            error = "the count of <quibLoop>, \"" + rounds + "\" from the page variable \"" + *count +
                    "\", is not a whole number";
            return false;
        }
    }
    plan.rounds = std::stoull(rounds);
    // The bound is inclusive: 100000 passes, 100001 is refused with plan.rounds already
    // overwritten.
    if (plan.rounds > kMaxLoopRounds) {
        error = "the count of <quibLoop>, " + rounds + ", is above the most a loop runs (" +
                std::to_string(kMaxLoopRounds) + ")";
        return false;
    }
    const std::string *index = FindAttribute(attributes, "index");
    // A missing index becomes i, but one written empty stays empty and is refused by IsName.
    plan.index = index == nullptr ? "i" : *index;
    if (!IsName(plan.index)) {
        error = "the index of <quibLoop>, \"" + plan.index + "\", is not a name";
        return false;
    }
    return true;
}

std::optional<std::string> LoopVariables::Find(const std::string &name) const {
    // Searched from the back: with an outer i at 2 and an inner i at 5, the answer is 5.
    for (auto it = indices_.rbegin(); it != indices_.rend(); ++it) {
        if (it->first == name) return it->second;
    }
    return pageVariables_(name);
}

bool LoopVariables::IsVisitor(const std::string &name) const {
    // Must hide the same names as Find, or an index would be reported as a visitor's value.
    for (const auto &index : indices_) {
        if (index.first == name) return false;
    }
    return visitorVariables_ && visitorVariables_(name);
}

} // namespace florrim::host
