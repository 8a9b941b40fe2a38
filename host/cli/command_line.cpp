// florrim-host: the command line (every subcommand's options, parsed and checked) and the dispatch to the subcommand.
//
// The program renders pages with a module's tags, serves them, checks them, and shows and saves the region preferences.
//
//   florrim-host render [--site DIR] [--region NAME] [--module PATH] [--state DIR]
//                       [--form NAME=VALUE]... [--quiet] [--strict] [--debug] PAGE
//   florrim-host prefs show [--region NAME] [--module PATH] [--state DIR]
//   florrim-host prefs save [--region NAME] [--module PATH] [--state DIR] [TAG=WORD]...
//   florrim-host prefs enable|disable [--region NAME] [--module PATH] [--state DIR] TAG...
//   florrim-host serve [--site DIR] [--listen HOST:PORT] [--threads N] [--log FILE] [--pages EXT,...]
//                      [--admin-token-file FILE] [--no-admin] [--private PATTERN]... [--user NAME] [--quiet] [--dev]
//                      [--debug] [--region NAME] [--module PATH] [--state DIR]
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
#include "host/cli/subcommands.h"
#include "host/os_environment.h"
#include "host/os_files.h"
#include "host/preference_store.h"
#include "host/server/http_server.h"
#include "host/site_check.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace florrim::host;
using namespace florrim::host::cli;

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
    bool quiet = false, strict = false, debug = false;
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
    render->add_flag("--debug", line.debug,
                     "after a module tag that failed, name the system call that failed in it on standard error");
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
    serve->add_flag("--debug", options.debug,
                    "after a module tag that failed, name the system call that failed in it in the error log");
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
    if (line.render->parsed())
        return Render(common, line.page, line.site, line.formArguments, line.quiet, line.strict, line.debug);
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
