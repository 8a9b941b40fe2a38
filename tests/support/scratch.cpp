// The scratch helpers that are the same on every system: joining Windows-form paths.
#include "tests/support/scratch.h"

namespace florrim::test {

std::string ScratchFolder::Join(const std::string &relative) const { return JoinPath(path_, relative); }

std::string JoinPath(const std::string &a, const std::string &b) {
    if (a.empty()) return b;
    std::string result = a;
    if (result.back() != '\\') result += '\\';
    size_t skip = 0;
    while (skip < b.size() && b[skip] == '\\')
        ++skip;
    return result + b.substr(skip);
}

} // namespace florrim::test
