// A scratch site beside a folder outside it, and florrim-host run on it as a separate process.
#ifndef FLORRIM_TESTS_E2E_SITE_FIXTURE_H
#define FLORRIM_TESTS_E2E_SITE_FIXTURE_H

#include "host/os_library.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace florrim::test {

// Whether the preferences form shows the tag's box ticked, or unticked.
inline bool Ticked(const std::string &form, const std::string &tag) {
    return form.find("name=\"" + tag + "\" value=\"yes\" CHECKED>") != std::string::npos;
}
inline bool Unticked(const std::string &form, const std::string &tag) {
    return form.find("name=\"" + tag + "\" value=\"yes\">") != std::string::npos;
}

// scratch/site is the site root; scratch/outside holds what no page may reach;
// scratch/state keeps the preferences. Paths given to tests are Windows-form
// (the scratch helpers' form); Native() turns them into florrim-host's
// arguments.
class SiteTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::string site, outside, state;

    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        site = scratch.Join("site");
        outside = scratch.Join("outside");
        state = scratch.Join("state");
        ASSERT_TRUE(MakeFolder(site)) << LastHelperError();
        ASSERT_TRUE(MakeFolder(outside)) << LastHelperError();
    }

    static std::string Native(const std::string &windowsForm) { return NativeFromWindowsForm(windowsForm); }
    std::string InSite(const std::string &relative) const { return JoinPath(site, relative); }

    void Write(const std::string &path, const std::string &bytes) {
        ASSERT_TRUE(WriteFileBytes(path, bytes)) << LastHelperError();
    }

    // florrim-host with the given arguments; the module is the default one
    // beside the program.
    ProgramRun Host(std::vector<std::string> arguments) {
        ProgramRun run =
            RunProgram(florrim::host::os::NativePath(FLORRIM_HOST_PROGRAM), arguments, Native(scratch.Path()));
        EXPECT_TRUE(run.started) << run.error;
        return run;
    }

    // Writes the page into the site and renders it.
    ProgramRun Render(const std::string &page, std::vector<std::string> extra = {},
                      const std::string &name = "index.html") {
        Write(InSite(name), page);
        std::vector<std::string> arguments = {"render", "--site", Native(site), "--state", Native(state)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(Native(InSite(name)));
        return Host(arguments);
    }
};

} // namespace florrim::test

#endif // FLORRIM_TESTS_E2E_SITE_FIXTURE_H
