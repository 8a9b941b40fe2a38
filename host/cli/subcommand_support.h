// What every subcommand of florrim-host shares: the common options, the exit statuses, the module and state folder
// they name, and the preferences loaded and saved.
#ifndef FLORRIM_HOST_CLI_SUBCOMMAND_SUPPORT_H
#define FLORRIM_HOST_CLI_SUBCOMMAND_SUPPORT_H

#include "host/loaded_module.h"
#include "host/preference_store.h"

#include <string>
#include <vector>

namespace florrim::host::cli {

constexpr int kExitTagFailed = 1;
constexpr int kExitUnusable = 2;

struct Common {
    std::string region = "default";
    std::string module;
    std::string state;
    bool caseSensitive = false;
};

void Complain(const std::string &what);

// The module beside the program (a build folder), else the one in the
// library folder of an installed copy, FLORRIM_MODULE_RELATIVE_DIR from the
// program's own folder (cmake/install.cmake).
std::string ModulePathOf(const Common &common);
std::string StateFolderOf(const Common &common);

bool LoadPreferences(const Common &common, PreferenceStore &store);
bool SavePreferences(PreferenceStore &store);

// Loads and initialises the module once for the whole command (for the site's pages, or
// with no site for what it registered); says why when it cannot.
bool StartModule(const Common &common, LoadedModule &module);

// "html,.htm" as the extensions [".html", ".htm"]; an empty piece is skipped.
std::vector<std::string> PageExtensionsOf(const std::string &pages);

} // namespace florrim::host::cli

#endif // FLORRIM_HOST_CLI_SUBCOMMAND_SUPPORT_H
