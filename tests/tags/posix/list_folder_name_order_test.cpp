// Tests of the order of quibListFolder's names where only POSIX can make them: names equal but for case, raw bytes
// above 0x7F.
//
// Texts compare their bytes as signed values, so a byte above 0x7F sorts before
// every ASCII byte; letters compare as capitals first, and names equal but for
// case go by their bytes. A sort by a fact falls back on that order for equal
// facts, and must agree with the sort by name wherever the names differ.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// In the order sort="name" gives them: differences in the first eight bytes
// and past them, a name before the longer ones it begins, bytes above 0x7F.
const std::vector<std::string> kSortedNames = {
    "\xC3\xA9t\xC3\xA9", "a",        "a\x80",     "a\xC3\xA9", "a-", "Ab", "ab", "ab\xC3\xA9",
    "abcdefg",           "ABCDEFGH", "abcdefgh1", "abcdefgh2", "a_", "b",  "B1",
};

std::string Joined(const std::vector<std::string> &names) {
    std::string line;
    for (const std::string &name : names)
        line += (line.empty() ? "" : ",") + name;
    return line;
}

TEST(ListFolderNameOrderTest, EqualFactsGoByNameAsTheNameSortOrdersThem) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    for (const std::string &name : kSortedNames)
        ASSERT_TRUE(WriteFileBytes(scratch.Join(name), "")) << name << ": " << LastHelperError();
    RecordingHost host;
    ASSERT_EQ(Code(host.Initialise()), "0");
    const std::vector<std::string> descending(kSortedNames.rbegin(), kSortedNames.rend());

    struct Case {
        Parameters parameters;
        const std::vector<std::string> &expected;
    } cases[] = {
        {{{"sort", "name"}}, kSortedNames},
        {{{"sort", "size"}}, kSortedNames},
        {{{"sort", "kind"}, {"details", "yes"}}, kSortedNames},
        {{{"sort", "name"}, {"order", "descending"}}, descending},
        {{{"sort", "size"}, {"order", "descending"}, {"details", "yes"}}, descending},
    };
    for (const Case &c : cases) {
        Parameters parameters = c.parameters;
        SCOPED_TRACE(parameters.front().second + (parameters.size() > 1 ? " " + parameters[1].second : ""));
        parameters.emplace_back("folderLocation", scratch.Path());
        parameters.emplace_back("resultVariableName", "r");
        host.SetParameters(parameters);
        ASSERT_EQ(Code(host.RunTag("quibListFolder")), "0");
        EXPECT_EQ(host.Output(), Joined(c.expected));
        bool details = false;
        for (const auto &p : c.parameters)
            details = details || p.first == "details";
        if (!details) continue;
        // The details name each entry in the listing's order.
        for (size_t n = 0; n < c.expected.size(); ++n)
            EXPECT_EQ(host.PageVariable("r_" + std::to_string(n + 1) + "_name"), c.expected[n]) << n + 1;
    }
}

} // namespace
} // namespace florrim::test
