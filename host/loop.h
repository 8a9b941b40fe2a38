// The host's loop tag: <quibLoop count="VAR" index="i">BODY</quibLoop> renders BODY once for each i = 1 .. VAR.
//
// count names the page variable that holds the number of rounds (a whole
// number, such as the _length quibListFolder leaves); a count written as
// digits is that number itself. index names the loop's own variable (by
// default "i"), which holds 1, 2, ... while the body is rendered: quibVar and
// {name} in attribute values see it before any page variable of that name,
// and it is gone after the loop. Loops nest; an inner index hides an outer
// one of the same name.
#ifndef FLORRIM_HOST_LOOP_H
#define FLORRIM_HOST_LOOP_H

#include "host/date_format.h"
#include "host/substitution.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace florrim::host {

// Rounds one loop may run: the body is rendered that many times in memory,
// so a runaway count must stop somewhere.
constexpr uint64_t kMaxLoopRounds = 100000;
// Loops inside loops.
constexpr size_t kMaxLoopNesting = 8;
// Rounds of all the loops of one page together: nested loops multiply, and
// eight of 100,000 rounds each would never end.
constexpr uint64_t kMaxPageLoopRounds = 1000000;
// Bytes one loop may write, and failures it may report: a small page whose
// nested loops repeat a long body within the round bounds would otherwise
// write (or, rendered into a string, hold) gigabytes. A loop stops at the
// round that passes either.
constexpr size_t kMaxLoopBytes = 16u << 20;
constexpr size_t kMaxLoopFailures = 1000;
// Bytes of loop bodies one page renders in all (each round renders its body
// again): the rounds alone let a 4 KB body be scanned for tags a million
// times over, minutes of work for one page.
constexpr uint64_t kMaxPageLoopBodyBytes = 16u << 20;

bool IsLoopTag(std::string_view name);

struct LoopPlan {
    uint64_t rounds = 0;
    std::string index;
};

// Reads the loop tag's count and index. False with error when the count is
// missing, names a variable that is not set, is not a whole number or is
// above kMaxLoopRounds, or the index is not a name.
bool PlanLoop(const Attributes &attributes, const VariableLookup &pageVariables, LoopPlan &plan, std::string &error);

// The indices of the loops being rendered, innermost last, in front of the page's variables.
class LoopVariables {
public:
    explicit LoopVariables(VariableLookup pageVariables, VisitorCheck visitorVariables = nullptr)
        : pageVariables_(std::move(pageVariables)), visitorVariables_(std::move(visitorVariables)) {}

    std::optional<std::string> Find(const std::string &name) const;
    VariableLookup Lookup() const {
        return [this](const std::string &name) { return Find(name); };
    }
    // Whether the variable Find answers holds a visitor's value: an index is the site's.
    bool IsVisitor(const std::string &name) const;
    VisitorCheck VisitorLookup() const {
        return [this](const std::string &name) { return IsVisitor(name); };
    }
    size_t Depth() const { return indices_.size(); }
    template <typename Visit> void ForEachIndexName(Visit visit) const {
        for (const auto &index : indices_)
            visit(std::string_view(index.first));
    }
    // Counts one more round against kMaxPageLoopRounds; false once the page has used them all.
    bool TakeRound() {
        if (roundsTaken_ >= kMaxPageLoopRounds) return false;
        ++roundsTaken_;
        return true;
    }
    // Counts one more rendering of a body of that size against kMaxPageLoopBodyBytes.
    bool TakeBody(size_t bytes) {
        if (bodyBytesTaken_ + bytes > kMaxPageLoopBodyBytes) return false;
        bodyBytesTaken_ += bytes;
        return true;
    }

    // One loop's index while its body is rendered.
    class Binding {
    public:
        Binding(LoopVariables &variables, std::string name) : variables_(variables) {
            variables_.indices_.emplace_back(std::move(name), std::string());
        }
        ~Binding() { variables_.indices_.pop_back(); }
        Binding(const Binding &) = delete;
        Binding &operator=(const Binding &) = delete;
        void Set(uint64_t round) { variables_.indices_.back().second = std::to_string(round); }

    private:
        LoopVariables &variables_;
    };

private:
    VariableLookup pageVariables_;
    VisitorCheck visitorVariables_;
    std::vector<std::pair<std::string, std::string>> indices_;
    uint64_t roundsTaken_ = 0;
    uint64_t bodyBytesTaken_ = 0;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_LOOP_H
