// Pages appending to one file from many florrim-host processes at once: every append lands, whole, and pages making the
// same missing file all succeed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/site_fixture.h"
#include "tests/support/child_process.h"

namespace florrim::test {
namespace {

constexpr int kProcesses = 20;
constexpr int kAppendsPerProcess = 200;

// The line process p appends as its i-th: long enough that a torn or
// interleaved append shows.
std::string LineOf(int process, int i) {
    std::string line = "process " + std::to_string(process) + " append " + std::to_string(i) + " ";
    line.append(80, static_cast<char>('a' + process % 26));
    return line;
}

class ConcurrencyTest : public SiteTest {
protected:
    // Starts one florrim-host per page, all at once, and answers their exit statuses.
    std::vector<int> RenderAll(const std::vector<std::string> &pages) {
        std::vector<std::string> names;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            names.push_back("page" + std::to_string(p) + ".html");
            Write(InSite(names.back()), pages[p]);
        }
        std::vector<std::unique_ptr<ChildProcess>> children;
        for (const std::string &name : names) {
            children.push_back(std::make_unique<ChildProcess>());
            EXPECT_TRUE(children.back()->Start(florrim::host::os::NativePath(FLORRIM_HOST_PROGRAM),
                                               {"render", "--quiet", "--debug", "--site", Native(site), "--state",
                                                Native(state), Native(InSite(name))}))
                << children.back()->Error();
        }
        std::vector<int> statuses;
        for (auto &child : children)
            statuses.push_back(child->Wait());
        return statuses;
    }
};

TEST_F(ConcurrencyTest, EveryAppendOfManyProcessesLandsWhole) {
    std::vector<std::string> pages;
    for (int p = 0; p < kProcesses; ++p) {
        std::string page;
        for (int i = 0; i < kAppendsPerProcess; ++i) {
            page += "<quibModifyFile mode=\"append\" fileLocation=\"/log.txt\">" + LineOf(p, i) + "</quibModifyFile>";
        }
        pages.push_back(page);
    }
    const std::vector<int> statuses = RenderAll(pages);
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(statuses[p], 0) << "process " << p << " had a failing tag";

    const std::optional<std::string> log = ReadFileBytes(InSite("log.txt"));
    ASSERT_TRUE(log.has_value());
    // Each process's lines come in its own order, each whole, each once.
    std::map<int, int> next;
    std::istringstream lines(*log);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r') << "line " << count << " is torn";
        line.pop_back();
        int process = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "process %d", &process), 1) << line;
        ASSERT_TRUE(process >= 0 && process < kProcesses) << line;
        ASSERT_EQ(line, LineOf(process, next[process])) << "line " << count;
        ++next[process];
    }
    EXPECT_EQ(count, kProcesses * kAppendsPerProcess);
}

TEST_F(ConcurrencyTest, PagesMakingTheSameMissingFileAllSucceed) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "new.txt";
        const std::string top = "made" + std::to_string(round);
        std::vector<std::string> pages;
        // Appends and writes, all into folders that do not exist yet.
        for (int p = 0; p < 8; ++p) {
            pages.push_back("<quibModifyFile mode=\"append\" fileLocation=\"/" + top + "/deeper/" + name + "\">" +
                            LineOf(p, 0) + "</quibModifyFile>" + "<quibModifyFile mode=\"write\" fileLocation=\"/" +
                            top + "/" + std::to_string(p) + "/written.txt\">x</quibModifyFile>");
        }
        const std::vector<int> statuses = RenderAll(pages);
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ(statuses[p], 0) << "page " << p;
        const std::optional<std::string> made = ReadFileBytes(InSite(top + "\\deeper\\" + name));
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(made->size(), 8 * (LineOf(0, 0).size() + 2));
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(ReadFileBytes(InSite(top + "\\" + std::to_string(p) + "\\written.txt")), "x\r\n");
        }
    }
}

} // namespace
} // namespace florrim::test
