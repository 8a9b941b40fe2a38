// The subcommands of florrim-host, each run once its command line is parsed; each answers the exit status.
#ifndef FLORRIM_HOST_CLI_SUBCOMMANDS_H
#define FLORRIM_HOST_CLI_SUBCOMMANDS_H

#include "host/cli/subcommand_support.h"
#include "host/server/http_server.h"
#include "host/site_check.h"

#include <string>
#include <vector>

namespace florrim::host::cli {

// render: the page written to standard output, its failures to standard error.
int Render(const Common &common, const std::string &pageArgument, const std::string &siteArgument,
           const std::vector<std::string> &formArguments, bool quiet, bool strict, bool debug);

// prefs show, prefs save, prefs enable and prefs disable.
int PrefsShow(const Common &common);
int PrefsSave(const Common &common, const std::vector<std::string> &fields);
int PrefsSwitch(const Common &common, const std::vector<std::string> &names, bool on);

// serve: the site over HTTP until the server is stopped.
int ServeSite(const Common &common, ServeOptions options, const std::string &site, const std::string &pages);

// check: the site's pages judged without running the module's tags.
int Check(const Common &common, SiteCheckOptions options, const std::string &pages);

// tags [NAME]: the module's tags as it registered them, or one tag's reference.
int Tags(const Common &common, const std::string &name);

// --version: this program's version and the module's own registrations.
int Version(const Common &common);

} // namespace florrim::host::cli

#endif // FLORRIM_HOST_CLI_SUBCOMMANDS_H
