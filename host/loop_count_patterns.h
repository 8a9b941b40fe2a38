// The counts of a page's quibLoop tags, as patterns of the page variables they may name.
//
// A dry run answers such a variable 1 rather than its placeholder, so that
// each loop's body is judged once (host/dry_runner.h).
#ifndef FLORRIM_HOST_LOOP_COUNT_PATTERNS_H
#define FLORRIM_HOST_LOOP_COUNT_PATTERNS_H

#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

// A loop's count as written, with each {...} in it standing for any text
// ("posts_{i}_length" stands for posts_2_length): its literal pieces in order.
using CountPattern = std::vector<std::string>;

CountPattern CountPatternOf(const std::string &count);

// Whether the variable's name is one the count, as written, may name.
bool MatchesCountPattern(const CountPattern &pattern, const std::string &name, const std::string &count);

// The counts of the page's quibLoop tags that name page variables. A count
// that is nothing but a substitution says nothing of the name and is left out.
std::vector<std::string> LoopCounts(std::string_view page);

} // namespace florrim::host

#endif // FLORRIM_HOST_LOOP_COUNT_PATTERNS_H
