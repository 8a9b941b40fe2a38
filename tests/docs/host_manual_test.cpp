// docs/host.md kept true: its table of date directives, each rendered by florrim-host's quibDate.
#include "tests/e2e/site_fixture.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace florrim::test {
namespace {

struct Directive {
    std::string directive, example;
};

// The rows "| `%Y` | the year | 2002 |" of the manual.
std::vector<Directive> DirectiveRows(const std::string &manual) {
    std::vector<Directive> rows;
    std::istringstream lines(manual);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("| `%", 0) != 0) continue;
        const size_t close = line.find('`', 3);
        const size_t last = line.rfind(" |");
        const size_t before = line.rfind("| ", last - 1);
        if (close == std::string::npos || last == std::string::npos || before == std::string::npos) continue;
        rows.push_back({line.substr(3, close - 3), line.substr(before + 2, last - before - 2)});
    }
    return rows;
}

TEST_F(SiteTest, EveryDateDirectiveOfTheManualGivesItsExample) {
    std::ifstream in(florrim::host::os::NativePath(std::string(FLORRIM_SOURCE_DIR) + "/docs/host.md"),
                     std::ios::binary);
    const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Directive> rows = DirectiveRows(manual);
    ASSERT_FALSE(rows.empty()) << "docs/host.md has no table of date directives";
    std::string page, expected;
    for (const Directive &row : rows) {
        page += row.directive + "=<quibDate value=\"20020621181344\" format=\"[" + row.directive + "]\">\n";
        expected += row.directive + "=[" + row.example + "]\n";
    }
    ProgramRun run = Render(page);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

} // namespace
} // namespace florrim::test
