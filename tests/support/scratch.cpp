// The scratch helpers that are the same on every system: joining Windows-form paths, a folder's names.
#include "tests/support/scratch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace florrim::test {

// Joins Windows-form paths as plain text and lists a folder through std::filesystem, once
// NativeFromWindowsForm has put its path into the system's own form.
std::string ScratchFolder::Join(const std::string &relative) const { return JoinPath(path_, relative); }

std::string JoinPath(const std::string &a, const std::string &b) {
    // With nothing to join to, b comes back unchanged, leading separators included.
    if (a.empty()) return b;
    std::string result = a;
    if (result.back() != '\\') result += '\\';
    size_t skip = 0;
    while (skip < b.size() && b[skip] == '\\')
        ++skip;
    return result + b.substr(skip);
}

std::vector<std::string> NamesIn(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads report a failure without throwing, so a folder that cannot be
    // opened gives an empty list.
    for (std::filesystem::directory_iterator it(NativeFromWindowsForm(folder), error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets a test compare against a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace florrim::test
