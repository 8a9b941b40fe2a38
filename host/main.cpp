// florrim-host: renders pages with a module's tags, and shows and saves the region preferences.
//
//   florrim-host render [--site DIR] [--region NAME] [--module PATH] [--state DIR]
//                       [--form NAME=VALUE]... [--quiet] PAGE
//   florrim-host prefs show [--region NAME] [--module PATH] [--state DIR]
//   florrim-host prefs save [--region NAME] [--module PATH] [--state DIR] [TAG=VALUE]...
//
// Defaults: the module is the one beside this program; the site is the folder
// holding the page; the region is "default"; the state folder is
// $FLORRIM_STATE_DIR, else $XDG_STATE_HOME/florrim or ~/.local/state/florrim
// (Windows: %LOCALAPPDATA%\Florrim). Exit status: 0 when every tag worked, 1
// when a tag failed, 2 when the page, the site, the state or the module could
// not be used (or the command line is wrong).
#include "host/module_loader.h"
#include "host/native_path.h"
#include "host/os_files.h"
#include "host/os_library.h"
#include "host/page_processor.h"
#include "host/preference_store.h"
#include "host/site_host.h"
#include "host/site_resolver.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace florrim::host;

// Parses the command line into shared options and runs one of three commands, whose return value
// becomes the exit status. Each command loads the preference store, starts a host on the module,
// does its work and stops the host. Render and PrefsSave then write the store back if it changed.
// Failures go to standard error through Complain, apart from the page or form on standard output.
constexpr int kExitTagFailed = 1;
constexpr int kExitUnusable = 2;

// One instance is bound to the options of all three commands. An empty module or state means the
// option was not given, and is resolved by ModulePathOf or StateFolderOf when needed.
struct Common {
    std::string region = "default";
    std::string module;
    std::string state;
};

void Complain(const std::string &what) { std::cerr << "florrim-host: " << what << "\n"; }

std::string ModulePathOf(const Common &common) {
    if (!common.module.empty()) return os::NativePath(common.module);
    return os::ExecutableFolder() + os::PathSeparator() + os::ModuleFileName();
}

// The option wins over the environment variable, which wins over the default folder; a variable
// that is set but empty counts as not set.
std::string StateFolderOf(const Common &common) {
    if (!common.state.empty()) return os::NativePath(common.state);
    if (const char *state = std::getenv("FLORRIM_STATE_DIR"); state != nullptr && state[0] != '\0') {
        return os::NativePath(state);
    }
    return os::DefaultStateFolder();
}

// Reports its own failure, so callers only have to return the exit status.
bool LoadPreferences(const Common &common, PreferenceStore &store) {
    std::string error;
    if (!store.Load(StateFolderOf(common), common.region, &error)) {
        Complain(error);
        return false;
    }
    return true;
}

// An unchanged store counts as saved without Save being called, so most of the work is skipped
// when no preference moved.
bool SavePreferences(PreferenceStore &store) {
    if (!store.Changed()) return true;
    std::string error;
    if (!store.Save(&error)) {
        Complain("cannot save the preferences: " + error);
        return false;
    }
    return true;
}

// Splits at the first equals sign, so a=b=c gives a the value b=c, and a= gives it an empty value.
// Text without an equals sign, or with nothing before it, is refused. A repeated name keeps its
// last value.
bool SplitAssignment(const std::string &text, std::map<std::string, std::string> &into) {
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    into[text.substr(0, equals)] = text.substr(equals + 1);
    return true;
}

// The page, site, form fields, preferences and module are all checked before the first byte of the
// page is written, so a fault in any of them ends the run without a partial page.
int Render(const Common &common, const std::string &pageArgument, const std::string &siteArgument,
           const std::vector<std::string> &formArguments, bool quiet) {
    const std::string pagePath = os::NativePath(pageArgument);
    std::ifstream in(pagePath, std::ios::binary);
    // On some systems a folder opens as a stream without an error, so it is ruled out separately.
    if (!in || os::InspectEntry(pagePath) == os::EntryKind::Folder) {
        Complain("cannot read the page \"" + pageArgument + "\"");
        return kExitUnusable;
    }
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Complain("cannot read the page \"" + pageArgument + "\"");
        return kExitUnusable;
    }

    // Without a site argument, the folder is taken from the converted page path, not from the
    // argument as typed.
    const std::string site = siteArgument.empty() ? NativePath::FromText(pagePath).Parent().Text()
                                                  : os::NativePath(siteArgument);
    SiteResolver resolver;
    std::string error;
    if (!resolver.Open(site, pagePath, &error)) {
        Complain(error);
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

    // Declared after the store and the resolver it is given: locals are destroyed in reverse
    // order, so the host goes first.
    SiteHost host(preferences, &resolver);
    host.SetFormArguments(std::move(form));
    if (!host.Start(ModulePathOf(common), &error)) {
        Complain(error);
        return kExitUnusable;
    }
    // The page goes out as it is rendered: text as soon as it is read, each
    // tag's output as the module writes it.
    class StandardOutputSink : public PageSink {
    public:
        void Write(const char *bytes, size_t count) override { std::fwrite(bytes, 1, count, stdout); }
    } standardOutput;
    // Static because stdout keeps using the buffer until it is closed at program exit, after this
    // function has returned.
    static char outputBuffer[64 * 1024];
    // Has to come before the first write to stdout. Full buffering gathers the many small pieces
    // of a page into larger writes.
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    // Quiet only turns off the reports inside the page; the failures are still returned and
    // printed below.
    PageProcessor processor(host, !quiet);
    const std::vector<Failure> failures = processor.Render(page, standardOutput);
    host.Stop();

    // Flushed before the complaints, so that the whole page comes ahead of them when both streams
    // go to the same place.
    std::fflush(stdout);
    for (const Failure &failure : failures) {
        // Gives a line such as page.html:3: <quibVar> failed (CODE): message, with the page named
        // as the user typed it.
        std::string line = pageArgument + ":" + std::to_string(failure.line) + ": <" + failure.tag + "> failed (" +
                           failure.code + "): " + failure.message;
        if (!failure.suggestion.empty()) line += " [" + failure.suggestion + "]";
        Complain(line);
    }
    // A failed save outranks failed tags: the status is then 2, even where the tags alone would
    // have given 1.
    if (!SavePreferences(preferences)) return kExitUnusable;
    return failures.empty() ? 0 : kExitTagFailed;
}

int PrefsShow(const Common &common) {
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    // No page is rendered here, so there is no site to resolve locations in.
    SiteHost host(preferences, nullptr);
    std::string error;
    if (!host.Start(ModulePathOf(common), &error)) {
        Complain(error);
        return kExitUnusable;
    }
    uint32_t result = 0;
    std::string form = host.PreferencesForm(&result);
    host.Stop();
    // The text is written whatever the result was; a nonzero result shows only in the exit status.
    std::fwrite(form.data(), 1, form.size(), stdout);
    std::fputs("\n", stdout);
    return result == 0 ? 0 : kExitUnusable;
}

int PrefsSave(const Common &common, const std::vector<std::string> &fields) {
    std::map<std::string, std::string> form;
    for (const std::string &field : fields) {
        if (!SplitAssignment(field, form)) {
            Complain("prefs save takes TAG=VALUE fields, not \"" + field + "\"");
            return kExitUnusable;
        }
    }
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    SiteHost host(preferences, nullptr);
    host.SetFormArguments(std::move(form));
    std::string error;
    if (!host.Start(ModulePathOf(common), &error)) {
        Complain(error);
        return kExitUnusable;
    }
    // This call puts the submitted fields to the module, while the free function of the same name
    // below writes the store to disk. The fields were handed to the host before Start.
    const uint32_t result = host.SavePreferences();
    host.Stop();
    // Runs before the module's result is looked at, so changes already made to the store are kept
    // even when the module reports a failure. If the write fails too, only that is reported.
    if (!SavePreferences(preferences)) return kExitUnusable;
    if (result != 0) {
        Complain("the module did not save the preferences");
        return kExitUnusable;
    }
    std::cout << "saved the preferences of region \"" << common.region << "\" in " << preferences.FilePath() << "\n";
    return 0;
}

// The options write straight into common, which must therefore outlive the parse; a field whose
// option is absent keeps its default.
void AddCommon(CLI::App *command, Common &common) {
    command->add_option("--region", common.region, "the region whose preferences apply (default: default)");
    command->add_option("--module", common.module, "the module library (default: the one beside florrim-host)");
    command->add_option("--state", common.state,
                        "the folder for preferences (default: $FLORRIM_STATE_DIR, else the user's state folder)");
}

}  // namespace

int main(int argc, char **argv) {
    os::UseBinaryStandardStreams();
    CLI::App app{"florrim-host: renders pages that use a module's tags, and keeps the region preferences."};
    // Exactly one command is required, and prefs asks the same of its own subcommands, so the
    // dispatch below finds one of the three parsed.
    app.require_subcommand(1);
    // "/tmp/page.html" is a path, never an option, on every system.
    app.allow_windows_style_options(false);

    Common common;
    std::string page, site;
    std::vector<std::string> formArguments, fields;
    bool quiet = false;

    CLI::App *render = app.add_subcommand("render", "render a page and write it to standard output");
    AddCommon(render, common);
    render->add_option("--site", site, "the site root that locations are confined to (default: the page's folder)");
    render->add_option("--form", formArguments, "a submitted form field NAME=VALUE (repeatable)");
    render->add_flag("--quiet", quiet, "do not show error reports in the page (they still go to standard error)");
    render->add_option("PAGE", page, "the page to render")->required();

    CLI::App *prefs = app.add_subcommand("prefs", "show or save the region preferences that disable tags");
    prefs->require_subcommand(1);
    CLI::App *show = prefs->add_subcommand("show", "write the module's preferences form, ticked for enabled tags");
    AddCommon(show, common);
    CLI::App *save = prefs->add_subcommand("save", "submit the form: TAG=yes ticks a tag, a tag not given is disabled");
    AddCommon(save, common);
    save->add_option("FIELDS", fields, "submitted fields such as quibIncludeFile=yes");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // A request for help also arrives as a ParseError, with status 0. The library's other
        // codes are folded into 2, so that 1 keeps meaning a failed tag.
        int status = app.exit(e);
        return status == 0 ? 0 : kExitUnusable;
    }
    // Checked once for all the commands, before the name reaches the store.
    if (!PreferenceStore::IsValidRegionName(common.region)) {
        Complain("the region name \"" + common.region + "\" may hold only letters, digits, '-', '_' and '.'");
        return kExitUnusable;
    }
    // Whatever goes wrong below (memory, a stream) ends with a message, never an abort.
    try {
        if (render->parsed()) return Render(common, page, site, formArguments, quiet);
        if (show->parsed()) return PrefsShow(common);
        if (save->parsed()) return PrefsSave(common, fields);
    } catch (const std::exception &e) {
        Complain(std::string("unexpected failure: ") + e.what());
    }
    // Reached after an exception, when part of the page may already have been written.
    return kExitUnusable;
}
