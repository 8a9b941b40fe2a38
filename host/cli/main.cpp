// florrim-host: renders pages with a module's tags, and shows and saves the region preferences.
//
//   florrim-host render [--site DIR] [--region NAME] [--module PATH] [--state DIR]
//                       [--form NAME=VALUE]... [--quiet] PAGE
//   florrim-host prefs show [--region NAME] [--module PATH] [--state DIR]
//   florrim-host prefs save [--region NAME] [--module PATH] [--state DIR] [TAG=WORD]...
//   florrim-host prefs enable|disable [--region NAME] [--module PATH] [--state DIR] TAG...
//   florrim-host serve [--site DIR] [--listen HOST:PORT] [--threads N] [--log FILE] [--pages EXT,...]
//                      [--admin-token-file FILE] [--no-admin] [--private PATTERN]... [--user NAME] [--quiet] [--dev]
//                      [--region NAME] [--module PATH] [--state DIR]
//   florrim-host check [--site DIR] [--format text|json] [--pages EXT,...] [--region NAME] [--module PATH]
//                      [--state DIR] [PAGE|FOLDER]...
//   florrim-host tags [--module PATH] [NAME]
//   florrim-host --version [--module PATH]
//
// Defaults: the module is the one beside this program; the site is the folder
// holding the page; the region is "default"; the state folder is
// $FLORRIM_STATE_DIR, else $XDG_STATE_HOME/florrim or ~/.local/state/florrim
// (Windows: %LOCALAPPDATA%\Florrim). Exit status: 0 when every tag worked, 1
// when a tag failed, 2 when the page, the site, the state or the module could
// not be used (or the command line is wrong); check answers 1 when it found
// anything. docs/host.md is the manual.
#include "host/loaded_module.h"
#include "host/native_path.h"
#include "host/os_environment.h"
#include "host/os_files.h"
#include "host/os_library.h"
#include "host/page_processor.h"
#include "host/page_runner.h"
#include "host/page_session.h"
#include "host/preference_store.h"
#include "host/server/http_server.h"
#include "host/server/request_variables.h"
#include "host/site_check.h"
#include "host/site_resolver.h"
#include "host/tag_reference.h"
#include "host/text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace florrim::host;

constexpr int kExitTagFailed = 1;
constexpr int kExitUnusable = 2;

struct Common {
    std::string region = "default";
    std::string module;
    std::string state;
    bool caseSensitive = false;
};

void Complain(const std::string &what) { std::cerr << "florrim-host: " << what << "\n"; }

// The module beside the program (a build folder), else the one in the
// library folder of an installed copy, FLORRIM_MODULE_RELATIVE_DIR from the
// program's own folder (cmake/install.cmake).
std::string ModulePathOf(const Common &common) {
    if (!common.module.empty()) return os::NativePath(common.module);
    const std::string beside = os::ExecutableFolder() + os::PathSeparator() + os::ModuleFileName();
#ifdef FLORRIM_MODULE_RELATIVE_DIR
    if (os::InspectEntry(beside) == os::EntryKind::Missing) {
        std::string relative = FLORRIM_MODULE_RELATIVE_DIR;
        for (char &c : relative) {
            if (c == '/') c = os::PathSeparator();
        }
        const std::string installed =
            os::ExecutableFolder() + os::PathSeparator() + relative + os::PathSeparator() + os::ModuleFileName();
        if (os::InspectEntry(installed) != os::EntryKind::Missing) return installed;
    }
#endif
    return beside;
}

std::string StateFolderOf(const Common &common) {
    if (!common.state.empty()) return os::NativePath(common.state);
    if (const char *state = std::getenv("FLORRIM_STATE_DIR"); state != nullptr && state[0] != '\0') {
        return os::NativePath(state);
    }
    return os::DefaultStateFolder();
}

bool LoadPreferences(const Common &common, PreferenceStore &store) {
    std::string error;
    if (!store.Load(StateFolderOf(common), common.region, &error)) {
        Complain(error);
        return false;
    }
    return true;
}

bool SavePreferences(PreferenceStore &store) {
    if (!store.Changed()) return true;
    std::string error;
    if (!store.Save(&error)) {
        Complain("cannot save the preferences: " + error);
        return false;
    }
    return true;
}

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

// Loads and initialises the module once for the whole command (for the site's pages, or
// with no site for what it registered); says why when it cannot.
bool StartModule(const Common &common, LoadedModule &module) {
    std::string error;
    if (!module.Load(ModulePathOf(common), &error)) {
        Complain(error);
        return false;
    }
    return true;
}

int Render(const Common &common, const std::string &pageArgument, const std::string &siteArgument,
           const std::vector<std::string> &formArguments, bool quiet, bool strict) {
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
    const PageResult result = RunPage(module, std::move(request), standardOutput);
    module.Unload();

    std::fflush(stdout);
    bool failed = false;
    // One write for all of them: a page with thousands of slips must not cost a system call each.
    std::string lines;
    for (const Failure &failure : result.failures) {
        lines += "florrim-host: " + FailureLine(pageArgument, failure) + "\n";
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

int PrefsShow(const Common &common) {
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    uint32_t result = 0;
    std::string form = PageSession(module, preferences, nullptr).PreferencesForm(&result);
    module.Unload();
    std::fwrite(form.data(), 1, form.size(), stdout);
    std::fputs("\n", stdout);
    return result == 0 ? 0 : kExitUnusable;
}

// The registered tag of that name in any letter case, or nothing.
std::optional<std::string> RegisteredTag(const LoadedModule &module, const std::string &name) {
    if (const ModuleRegistrations::Tag *tag = module.FindTag(name)) return tag->name;
    return std::nullopt;
}

std::string RegisteredTagList(const LoadedModule &module) {
    std::string list;
    for (const ModuleRegistrations::Tag &tag : module.Registrations().tags)
        list += (list.empty() ? "" : ", ") + tag.name;
    return list.empty() ? "(the module registered none)" : list;
}

int RefuseUnknownTag(const LoadedModule &module, const std::string &name) {
    Complain("\"" + name +
             "\" is not one of the module's tags; nothing was saved. The tags are: " + RegisteredTagList(module));
    return kExitUnusable;
}

bool StoredAsEnabled(const PreferenceStore &preferences, const std::string &tag) {
    std::optional<std::string> stored = preferences.Get(tag);
    return !stored || !PreferenceStore::Disables(*stored);
}

// Hands the whole form (every registered tag, "yes" or "no") to the module to
// store, as a browser submits the region form, and writes the file.
int SubmitForm(LoadedModule &module, PreferenceStore &preferences, const std::map<std::string, bool> &enabled,
               const Common &common) {
    std::map<std::string, std::string> form;
    for (const auto &[tag, on] : enabled)
        form[tag] = on ? "yes" : "no";
    uint32_t result = 0;
    std::string fault;
    {
        PageSession session(module, preferences, nullptr);
        session.SetFormArguments(std::move(form));
        result = session.SavePreferences();
        fault = session.TakeHostFault();
    }
    module.Unload();
    if (!fault.empty()) {
        Complain(fault + "; nothing was saved");
        return kExitUnusable;
    }
    if (result != 0) {
        Complain("the module did not save the preferences (it answered " + FourCCText(result) + "); nothing was saved");
        return kExitUnusable;
    }
    if (!SavePreferences(preferences)) return kExitUnusable;
    std::cout << "saved the preferences of region \"" << common.region << "\" in " << preferences.FilePath() << "\n";
    for (const auto &[tag, on] : enabled)
        std::cout << "  " << tag << ": " << (on ? "enabled" : "disabled") << "\n";
    return 0;
}

// prefs save: the fields are the form as submitted; a registered tag not named is disabled.
int PrefsSave(const Common &common, const std::vector<std::string> &fields) {
    std::vector<std::pair<std::string, std::string>> submitted;
    for (const std::string &field : fields) {
        const size_t equals = field.find('=');
        if (equals == std::string::npos || equals == 0) {
            Complain("prefs save takes TAG=WORD fields, not \"" + field + "\"; nothing was saved");
            return kExitUnusable;
        }
        submitted.emplace_back(field.substr(0, equals), field.substr(equals + 1));
    }
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    // Every field is checked before anything is handed over, so a mistake saves nothing.
    std::map<std::string, bool> enabled;
    for (const ModuleRegistrations::Tag &tag : module.Registrations().tags)
        enabled[tag.name] = false;
    std::map<std::string, std::string> seen;
    for (const auto &[name, word] : submitted) {
        std::optional<std::string> tag = RegisteredTag(module, name);
        if (!tag) return RefuseUnknownTag(module, name);
        std::optional<bool> on = PreferenceStore::ParseSwitchWord(word);
        if (!on) {
            Complain("\"" + word + "\" for " + *tag +
                     " is not a yes/no word (yes/no, on/off, true/false, 1/0, in any letter case); nothing was saved");
            return kExitUnusable;
        }
        if (auto earlier = seen.find(*tag);
            earlier != seen.end() && *PreferenceStore::ParseSwitchWord(earlier->second) != *on) {
            Complain(*tag + " is given twice, as \"" + earlier->second + "\" and as \"" + word +
                     "\"; nothing was saved");
            return kExitUnusable;
        }
        seen[*tag] = word;
        enabled[*tag] = *on;
    }
    return SubmitForm(module, preferences, enabled, common);
}

// prefs enable / prefs disable: only the named tags change; the others are submitted as they are.
int PrefsSwitch(const Common &common, const std::vector<std::string> &names, bool on) {
    if (names.empty()) {
        Complain(std::string("prefs ") + (on ? "enable" : "disable") + " needs the names of the tags to change");
        return kExitUnusable;
    }
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    std::map<std::string, bool> enabled;
    for (const ModuleRegistrations::Tag &tag : module.Registrations().tags)
        enabled[tag.name] = StoredAsEnabled(preferences, tag.name);
    for (const std::string &name : names) {
        std::optional<std::string> tag = RegisteredTag(module, name);
        if (!tag) return RefuseUnknownTag(module, name);
        enabled[*tag] = on;
    }
    return SubmitForm(module, preferences, enabled, common);
}

// "html,.htm" as the extensions [".html", ".htm"]; an empty piece is skipped.
std::vector<std::string> PageExtensionsOf(const std::string &pages) {
    std::vector<std::string> extensions;
    size_t at = 0;
    while (at <= pages.size()) {
        size_t end = pages.find(',', at);
        if (end == std::string::npos) end = pages.size();
        std::string extension = pages.substr(at, end - at);
        if (!extension.empty() && extension[0] != '.') extension = "." + extension;
        if (extension.size() > 1) extensions.push_back(extension);
        at = end + 1;
    }
    return extensions;
}

int ServeSite(const Common &common, ServeOptions options, const std::string &site, const std::string &pages) {
    options.site = os::NativePath(site.empty() ? std::string(".") : site);
    options.region = common.region;
    options.stateFolder = StateFolderOf(common);
    options.modulePath = ModulePathOf(common);
    if (!pages.empty()) options.pageExtensions = PageExtensionsOf(pages);
    return Serve(options);
}

// florrim-host check: the site's pages judged without running the module's tags.
int Check(const Common &common, SiteCheckOptions options, const std::string &pages) {
    options.region = common.region;
    options.stateFolder = StateFolderOf(common);
    options.modulePath = ModulePathOf(common);
    if (!pages.empty()) options.pageExtensions = PageExtensionsOf(pages);
    return CheckSite(options, std::cout, std::cerr);
}

const TagReferenceEntry *FindReference(const std::string &name) {
    for (std::size_t i = 0; i < kTagReferenceCount; ++i) {
        if (EqualsIgnoringCase(kTagReference[i].name, name)) return &kTagReference[i];
    }
    return nullptr;
}

// florrim-host tags [NAME]: the module's tags as it registered them, or one tag's reference.
int Tags(const Common &common, const std::string &name) {
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    const std::vector<ModuleRegistrations::Tag> tags = module.Registrations().tags;
    module.Unload();
    if (name.empty()) {
        for (const ModuleRegistrations::Tag &tag : tags) {
            const TagReferenceEntry *reference = FindReference(tag.name);
            std::string line = tag.name;
            line.append(line.size() < 22 ? 22 - line.size() : 1, ' ');
            line += tag.kind == QUIB_TAG_KIND_CONTAINER ? "container  " : "empty      ";
            line += reference != nullptr ? reference->summary : "(no reference built in)";
            std::cout << line << "\n";
        }
        std::cout << "\n\"florrim-host tags NAME\" prints a tag's reference; the host's own tags (quibVar, quibDate,\n"
                     "quibTime, quibLoop) are described in florrim-host(1) and docs/host.md.\n";
        return 0;
    }
    for (const ModuleRegistrations::Tag &tag : tags) {
        if (!EqualsIgnoringCase(tag.name, name)) continue;
        if (const TagReferenceEntry *reference = FindReference(tag.name)) {
            std::cout << reference->text;
            return 0;
        }
        Complain("the module registers <" + tag.name + "> but this florrim-host has no reference for it");
        return kExitUnusable;
    }
    for (const char *own : {"quibVar", "quibDate", "quibTime", "quibLoop"}) {
        if (!EqualsIgnoringCase(own, name)) continue;
        Complain(std::string("<") + own +
                 "> is florrim-host's own tag, not the module's: florrim-host(1) and "
                 "docs/host.md describe it");
        return kExitUnusable;
    }
    std::string known;
    for (const ModuleRegistrations::Tag &tag : tags)
        known += (known.empty() ? "" : ", ") + tag.name;
    Complain("the module has no tag named \"" + name + "\"; its tags are: " + known);
    return kExitUnusable;
}

// florrim-host --version: this program's version and the module's own registrations.
int Version(const Common &common) {
    std::cout << "florrim-host " << FLORRIM_HOST_VERSION << "\n";
    std::cout.flush();
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    const ModuleRegistrations registrations = module.Registrations();
    module.Unload();
    std::cout << "module: " << registrations.name << " " << registrations.version << " by " << registrations.author
              << " (" << ModulePathOf(common) << ")\n";
    return 0;
}

// Every subcommand defined, in the order defined.
std::vector<const CLI::App *> Subcommands(const CLI::App &app) {
    return app.get_subcommands(std::function<bool(const CLI::App *)>());
}

std::string SubcommandNames(const CLI::App &app) {
    std::string names;
    for (const CLI::App *command : Subcommands(app)) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return names;
}

void AddCommon(CLI::App *command, Common &common) {
    command->add_option("--region", common.region, "the region whose preferences apply (default: default)");
    command->add_option("--module", common.module, "the module library (default: the one beside florrim-host)");
    command->add_option("--state", common.state,
                        "the folder for preferences (default: $FLORRIM_STATE_DIR, else the user's state folder)");
    command->add_flag("--case-sensitive", common.caseSensitive,
                      "find file names beneath the site only as written, not in any letter case (POSIX systems)");
}

// What the command line gives, filled in as it is parsed, and the subcommands, to ask which one was given.
struct CommandLine {
    Common common;
    bool version = false;
    std::string page, site; // render
    std::vector<std::string> formArguments;
    bool quiet = false, strict = false;
    std::vector<std::string> fields, enableNames, disableNames; // prefs save, enable, disable
    ServeOptions serveOptions;
    std::string serveSite, servePages;
    bool noAdmin = false;
    std::string tagName; // tags
    SiteCheckOptions checkOptions;
    std::string checkFormat = "text", checkPages;
    CLI::App *render = nullptr, *show = nullptr, *save = nullptr, *enable = nullptr, *disable = nullptr;
    CLI::App *serve = nullptr, *tags = nullptr, *check = nullptr;
};

void DefineRender(CLI::App &app, CommandLine &line) {
    CLI::App *render = line.render = app.add_subcommand("render", "render a page and write it to standard output");
    AddCommon(render, line.common);
    render->add_option("--site", line.site,
                       "the site root that locations are confined to (default: the page's folder)");
    render->add_option("--form", line.formArguments, "a submitted form field NAME=VALUE (repeatable)");
    render->add_flag("--quiet", line.quiet, "do not show error reports in the page (they still go to standard error)");
    render->add_flag("--strict", line.strict,
                     "fail the render (status 1) when a tag has an attribute its module never used");
    render->add_option("PAGE", line.page, "the page to render")->required();
}

void DefinePrefs(CLI::App &app, CommandLine &line) {
    CLI::App *prefs = app.add_subcommand("prefs", "show or save the region preferences that disable tags");
    prefs->require_subcommand(1);
    line.show = prefs->add_subcommand("show", "write the module's preferences form, ticked for enabled tags");
    AddCommon(line.show, line.common);
    line.save =
        prefs->add_subcommand("save", "submit the form: TAG=yes enables a tag, TAG=no or a tag not given disables it");
    AddCommon(line.save, line.common);
    line.save->add_option("FIELDS", line.fields,
                          "submitted fields such as quibIncludeFile=yes (yes/no, on/off, true/false, 1/0 in any case)");
    line.enable = prefs->add_subcommand("enable", "enable the named tags; the others stay as they are");
    AddCommon(line.enable, line.common);
    line.enable->add_option("TAGS", line.enableNames, "tag names such as quibIncludeFile");
    line.disable = prefs->add_subcommand("disable", "disable the named tags; the others stay as they are");
    AddCommon(line.disable, line.common);
    line.disable->add_option("TAGS", line.disableNames, "tag names such as quibModifyFileSystem");
}

void DefineServe(CLI::App &app, CommandLine &line) {
    ServeOptions &options = line.serveOptions;
    CLI::App *serve = line.serve =
        app.add_subcommand("serve", "serve the site over HTTP: pages rendered, files as they are");
    AddCommon(serve, line.common);
    serve->add_option("--site", line.serveSite, "the site root (default: the current folder)");
    serve->add_option("--listen", options.listen,
                      "HOST:PORT to listen on (default: 127.0.0.1:8080; port 0: any free one)");
    serve->add_option("--threads", options.threads,
                      "render workers: pages rendered at once (default: the machine's hardware threads)");
    serve->add_option("--log", options.logFile, "append the access log to FILE (default: standard output)");
    serve->add_option("--pages", line.servePages, "extensions of the files rendered as pages (default: .html,.htm)");
    serve->add_option("--render-limit", options.renderLimitSeconds, "seconds a page may take to render (default: 10)");
    serve->add_option("--max-body", options.maxBodyBytes, "largest request body in bytes (default: 1048576)");
    serve->add_option("--max-page-output", options.maxPageOutputBytes,
                      "most bytes one page may render before its request fails (default: 268435456)");
    serve->add_option("--memory-budget", options.memoryBudgetBytes,
                      "bytes the module's large blocks (whole included files) may take at once across requests, "
                      "others waiting their turn (default: 268435456)");
    serve->add_option("--header-timeout", options.headerSeconds,
                      "seconds a request's header may take from its first byte; its body as long again, plus a "
                      "second per --body-rate bytes (default: 20)");
    serve->add_option("--body-rate", options.bodyMinRate,
                      "the slowest a request body may arrive, in bytes per second (default: 500)");
    serve->add_option("--keep-alive", options.keepAliveSeconds,
                      "seconds an idle connection stays open between requests (default: 5)");
    serve->add_option("--admin-token-file", options.adminTokenFile,
                      "read the admin token from FILE instead of making one");
    serve->add_option("--private", options.privatePatterns,
                      "never serve paths matching PATTERN from the site root, * within a name, ** across folders "
                      "(repeatable; replaces the default /private/**)");
    serve->add_option("--user", options.user,
                      "once the port is bound, serve as this user (its groups too) instead of the one started as");
    serve->add_flag("--no-admin", line.noAdmin, "no admin page");
    serve->add_flag("--quiet", options.quiet, "do not show error reports in pages (they still go to standard error)");
    serve->add_flag("--dev", options.dev,
                    "for writing pages: each page's warnings and failures in a panel at its end, and a page reloads "
                    "itself when it or a file it read changes");
}

void DefineCheck(CLI::App &app, CommandLine &line) {
    CLI::App *check = line.check =
        app.add_subcommand("check", "check the site's pages for mistakes without running a tag; writes nothing");
    AddCommon(check, line.common);
    check->add_option("--site", line.checkOptions.site, "the site root (default: the current folder)");
    check->add_option("--format", line.checkFormat, "text (one line a finding) or json (one array)")
        ->check(CLI::IsMember({"text", "json"}));
    check->add_option("--pages", line.checkPages, "extensions of the files checked as pages (default: .html,.htm)");
    check->add_option("TARGETS", line.checkOptions.targets,
                      "pages and folders to check (default: every page of the site)");
}

void DefineTags(CLI::App &app, CommandLine &line) {
    line.tags = app.add_subcommand("tags", "list the module's tags, or print the reference of one");
    line.tags->add_option("--module", line.common.module, "the module library (default: the one beside florrim-host)");
    line.tags->add_option("NAME", line.tagName, "a tag's name (any letter case)");
}

// The first word that is not an option names the subcommand; says so
// plainly when it names none, rather than that one is required.
bool NamesNoSubcommand(const CLI::App &app, int argc, char **argv) {
    if (argc <= 1 || argv[1][0] == '-') return false;
    const std::string first = argv[1];
    for (const CLI::App *command : Subcommands(app)) {
        if (command->check_name(first)) return false;
    }
    Complain("unknown subcommand \"" + first + "\"; the subcommands are: " + SubcommandNames(app));
    return true;
}

// What the command line asks for, once it is parsed and checked.
int RunCommand(const CLI::App &app, CommandLine &line) {
    const Common &common = line.common;
    if (line.version) return Version(common);
    if (app.get_subcommands().empty()) {
        Complain("a subcommand is required: " + SubcommandNames(app) + " (florrim-host --help says more)");
        return kExitUnusable;
    }
    if (line.tags->parsed()) return Tags(common, line.tagName);
    if (line.check->parsed()) {
        line.checkOptions.json = line.checkFormat == "json";
        return Check(common, line.checkOptions, line.checkPages);
    }
    if (line.render->parsed()) return Render(common, line.page, line.site, line.formArguments, line.quiet, line.strict);
    if (line.show->parsed()) return PrefsShow(common);
    if (line.save->parsed()) return PrefsSave(common, line.fields);
    if (line.enable->parsed()) return PrefsSwitch(common, line.enableNames, true);
    if (line.disable->parsed()) return PrefsSwitch(common, line.disableNames, false);
    if (line.serve->parsed()) {
        line.serveOptions.admin = !line.noAdmin;
        return ServeSite(common, line.serveOptions, line.serveSite, line.servePages);
    }
    return kExitUnusable;
}

} // namespace

int main(int argc, char **argv) {
    os::UseBinaryStandardStreams();
    // A tag writing past a file-size limit fails and says so; the page and the
    // other tags' reports are not lost to a signal.
    os::ReportFileSizeLimitAsError();
    CLI::App app{"florrim-host: renders pages that use a module's tags, and keeps the region preferences."};
    app.require_subcommand(0, 1);
    // "/tmp/page.html" is a path, never an option, on every system.
    app.allow_windows_style_options(false);

    CommandLine line;
    app.add_flag("--version", line.version, "print the version of florrim-host and of the module, then exit");
    app.add_option("--module", line.common.module,
                   "with --version: the module library (default: the one beside florrim-host)");
    DefineRender(app, line);
    DefinePrefs(app, line);
    DefineServe(app, line);
    DefineCheck(app, line);
    DefineTags(app, line);

    if (NamesNoSubcommand(app, argc, argv)) return kExitUnusable;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        int status = app.exit(e);
        return status == 0 ? 0 : kExitUnusable;
    }
    const Common &common = line.common;
    if (!PreferenceStore::IsValidRegionName(common.region)) {
        Complain("the region name \"" + common.region + "\" " + PreferenceStore::RegionNameRule());
        return kExitUnusable;
    }
    // Set before any subcommand loads the module, which reads it with the root.
    if (common.caseSensitive && !os::SetProcessVariable(os::kCaseSensitiveVariable, "1")) {
        Complain("cannot pass --case-sensitive to the module");
        return kExitUnusable;
    }
    // Whatever goes wrong below (memory, a stream) ends with a message, never an abort.
    try {
        return RunCommand(app, line);
    } catch (const std::bad_alloc &) {
        // The memory has been given back by now, so these few words can be said.
        Complain("florrim-host ran out of memory (the page, or what its tags gave, is too large for this host)");
    } catch (const std::exception &e) {
        Complain(std::string("unexpected failure: ") + e.what());
    }
    return kExitUnusable;
}
