// One loaded module shared by pages rendered on many threads at once, as serve's render workers share it.
#include "host/loaded_module.h"
#include "host/memory_budget.h"
#include "host/page_runner.h"
#include "host/preference_cache.h"
#include "host/site_resolver.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace florrim::test {
namespace {

using namespace florrim::host;

// Renders one page from eight threads through a single loaded module and compares each result with
// a rendering made before the threads start. The module, the preference cache, the memory budget
// and one opened resolver are shared, while each render builds its own resolver, store, sink and
// request. The threads must be joined before the budget is read and the module unloaded.
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(SharedModule, PagesOnManyThreadsAtOnceRenderAsOneAtATime) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    ScratchFolder scratch;
    const std::string site = NativeFromWindowsForm(scratch.Path());
    const std::string state = NativeFromWindowsForm(scratch.Join("state"));
    WriteText(NativeFromWindowsForm(scratch.Join("part.txt")), "shared part");
    // The pattern ?.txt takes one character before the dot, so it lists these three and leaves out
    // part.txt; hence the 3 in the expected page.
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        WriteText(NativeFromWindowsForm(scratch.Join(name)), name);
    const std::string pagePath = NativeFromWindowsForm(scratch.Join("page.html"));
    // The 11 expected from the size tag is the length of "shared part". Only url.who differs
    // between threads.
    const std::string page = "<p><quibIncludeFile fileLocation=\"/part.txt\"></p>\n"
                             "<p><quibListFolder folderLocation=\"/\" filter=\"files\" pattern=\"?.txt\" "
                             "delimiter=\",\" resultVariableName=\"l\"> <quibVar name=\"l_length\"></p>\n"
                             "<p><quibGetFileInfo info=\"size\" fileLocation=\"/part.txt\"></p>\n"
                             "<p><quibVar name=\"url.who\"></p>\n";

    LoadedModule module;
    std::string error;
    ASSERT_TRUE(module.Load(RecordingHost::DefaultModulePath(), &error)) << error;
    ASSERT_NE(module.FindTag("QUIBINCLUDEFILE"), nullptr);
    SiteResolver site_resolver;
    ASSERT_TRUE(site_resolver.Open(site, pagePath, &error)) << error;
    PreferenceCache preferences(state, "default");
    MemoryBudget budget(64u << 20);

    auto render = [&](const std::string &who, std::string &out) {
        SiteResolver resolver;
        PreferenceStore store;
        if (!resolver.OpenBeside(site_resolver, pagePath, nullptr) || !preferences.Current(store, nullptr)) {
            return false;
        }
        StringSink sink(out);
        // The request points at the local resolver and store, so both must live until RunPage
        // returns.
        PageRequest request{page, &resolver, &store, {}, {{"url.who", who}}, std::nullopt, true, {}, &budget};
        return RunPage(module, std::move(request), sink).failures.empty();
    };
    std::string expected;
    ASSERT_TRUE(render("one", expected));
    // Pins the baseline itself; otherwise the threads could all agree on a wrong page.
    ASSERT_EQ(expected, "<p>shared part</p>\n<p>a.txt,b.txt,c.txt 3</p>\n<p>11</p>\n<p>one</p>\n");

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is copied because the loop goes on changing it; the rest is captured by reference and
        // outlives the joins.
        threads.emplace_back([&, i] {
            const std::string who = "t" + std::to_string(i);
            std::string want = expected;
            // The last "one" is the visitor's name in the final paragraph, so thread 3 expects
            // "<p>t3</p>" there.
            want.replace(want.rfind("one"), 3, who);
            for (int round = 0; round < kRounds; ++round) {
                std::string out;
                if (!render(who, out) || out != want) ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // Once no render is running, anything still counted was taken and not given back.
    EXPECT_EQ(budget.InUse(), 0u);
    module.Unload();
    EXPECT_FALSE(module.IsLoaded());
}

} // namespace
} // namespace florrim::test
