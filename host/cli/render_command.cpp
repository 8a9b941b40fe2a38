// florrim-host render: one page rendered to standard output, its failures and what serve would answer instead to
// standard error.
#include "host/cli/subcommands.h"

#include "host/native_path.h"
#include "host/os_environment.h"
#include "host/os_files.h"
#include "host/os_library.h"
#include "host/page_runner.h"
#include "host/server/request_variables.h"
#include "host/site_resolver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

namespace florrim::host::cli {

namespace {

bool SplitAssignment(const std::string &text, std::map<std::string, std::string> &into) {
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    into[text.substr(0, equals)] = text.substr(equals + 1);
    return true;
}

// The page, read only when it is a regular file (a FIFO or a device would hang the host).
bool ReadPage(const std::string &pageArgument, const std::string &pagePath, std::string &page) {
    os::FileContents contents = os::ReadRegularFile(pagePath, UINT64_MAX);
    std::string why;
    switch (contents.status) {
    case os::FileContents::Status::Ok: page = std::move(contents.bytes); return true;
    case os::FileContents::Status::Missing: why = "there is no such file"; break;
    case os::FileContents::Status::Folder: why = "it is a folder"; break;
    case os::FileContents::Status::NotRegular: why = "it is " + contents.why + ", not a regular file"; break;
    case os::FileContents::Status::Unreadable: why = contents.why; break;
    }
    Complain("cannot read the page \"" + pageArgument + "\": " + why);
    return false;
}

} // namespace

int Render(const Common &common, const std::string &pageArgument, const std::string &siteArgument,
           const std::vector<std::string> &formArguments, bool quiet, bool strict, bool debug) {
    const std::string pagePath = os::NativePath(pageArgument);
    std::string page;
    if (!ReadPage(pageArgument, pagePath, page)) return kExitUnusable;

    const std::string site =
        siteArgument.empty() ? NativePath::FromText(pagePath).Parent().Text() : os::NativePath(siteArgument);
    SiteResolver resolver;
    std::string error;
    if (!resolver.Open(site, pagePath, &error)) {
        Complain(error);
        return kExitUnusable;
    }
    // Set before the module is loaded, which reads it once: every file
    // operation of the module then stays beneath the site at the moment it is made.
    if (!os::SetProcessVariable(os::kConfinementRootVariable, resolver.RealRoot().Text())) {
        Complain("cannot pass the site root to the module");
        return kExitUnusable;
    }
    std::map<std::string, std::string> form;
    for (const std::string &argument : formArguments) {
        if (!SplitAssignment(argument, form)) {
            Complain("--form takes NAME=VALUE, not \"" + argument + "\"");
            return kExitUnusable;
        }
    }
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;

    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    // The page goes out as it is rendered: text as soon as it is read, each
    // tag's output as the module writes it.
    class StandardOutputSink : public PageSink {
    public:
        void Write(const char *bytes, size_t count) override { std::fwrite(bytes, 1, count, stdout); }
    } standardOutput;
    static char outputBuffer[64 * 1024];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    // The fields are the page's form.NAME variables too, as serve gives them for a posted form.
    std::map<std::string, std::string> formVariables = RequestVariables{{}, form}.PageVariables();
    PageRequest request{page,         &resolver, &preferences, std::move(form), std::move(formVariables),
                        std::nullopt, !quiet,    {},           nullptr};
    request.debug = debug;
    const PageResult result = RunPage(module, std::move(request), standardOutput);
    module.Unload();

    std::fflush(stdout);
    bool failed = false;
    // One write for all of them: a page with thousands of slips must not cost a system call each.
    std::string lines;
    for (const Failure &failure : result.failures) {
        lines += "florrim-host: " + FailureLine(pageArgument, failure) + "\n";
        if (!failure.debug.empty()) lines += "florrim-host: " + DebugLine(pageArgument, failure) + "\n";
        // --strict: a warning is as bad as a failed tag.
        failed = failed || !failure.warning || strict;
    }
    // Without --site, "/parts/x.html" is taken from the page's own folder, which is seldom what was meant.
    if (siteArgument.empty() && std::any_of(result.failures.begin(), result.failures.end(), [](const Failure &f) {
            return std::any_of(f.locations.begin(), f.locations.end(),
                               [](const FailureLocation &l) { return l.written[0] == '/' || l.written[0] == '\\'; });
        })) {
        lines += "florrim-host: " + pageArgument + ": without --site the site root is the page's folder, " + site +
                 ", where locations beginning with / start; give --site with the site's root folder\n";
    }
    // What serve would answer instead of the page, said where the operator reads the rest.
    if (result.redirect) {
        lines += "florrim-host: " + pageArgument + ": serve would answer 303 See Other, Location: " + *result.redirect +
                 "\n";
    } else if (result.redirectWithheld) {
        lines += "florrim-host: " + pageArgument + ": a tag failed, so serve would show the page, not redirect\n";
    }
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    if (!SavePreferences(preferences)) return kExitUnusable;
    return failed ? kExitTagFailed : 0;
}

} // namespace florrim::host::cli
