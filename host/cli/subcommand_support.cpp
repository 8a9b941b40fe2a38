// What every subcommand of florrim-host shares: where the module and the state folder are, the preferences loaded and
// saved, the module started, the page extensions read.
#include "host/cli/subcommand_support.h"

#include "host/native_path.h"
#include "host/os_files.h"
#include "host/os_library.h"

#include <cstdlib>
#include <iostream>

namespace florrim::host::cli {

// Settles what the subcommands need before their own work: which module file and state folder to
// use, and whether the module and the preferences could be loaded. A path given in Common wins
// over one found by looking around. The functions answering bool print the reason through
// Complain, on standard error, before they answer false, so a caller only has to choose its exit
// status.
void Complain(const std::string &what) { std::cerr << "florrim-host: " << what << "\n"; }

std::string ModulePathOf(const Common &common) {
    if (!common.module.empty()) return os::NativePath(common.module);
    const std::string beside = os::ExecutableFolder() + os::PathSeparator() + os::ModuleFileName();
#ifdef FLORRIM_MODULE_RELATIVE_DIR
    // The installed copy is tried only when nothing lies beside the program. When both are
    // missing, the path beside it is still returned, so the result does not prove that a file is
    // there.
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
    // A variable set to the empty string counts as unset.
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
    // An unchanged store counts as saved, with nothing written.
    if (!store.Changed()) return true;
    std::string error;
    if (!store.Save(&error)) {
        Complain("cannot save the preferences: " + error);
        return false;
    }
    return true;
}

bool StartModule(const Common &common, LoadedModule &module) {
    std::string error;
    if (!module.Load(ModulePathOf(common), &error)) {
        Complain(error);
        return false;
    }
    return true;
}

std::vector<std::string> PageExtensionsOf(const std::string &pages) {
    std::vector<std::string> extensions;
    size_t at = 0;
    // For "html,.htm" the pieces start at 0 and 5; then at becomes 10, past the size of 9, and the
    // loop ends.
    while (at <= pages.size()) {
        size_t end = pages.find(',', at);
        if (end == std::string::npos) end = pages.size();
        std::string extension = pages.substr(at, end - at);
        if (!extension.empty() && extension[0] != '.') extension = "." + extension;
        // The size test also drops a piece that is a lone dot.
        if (extension.size() > 1) extensions.push_back(extension);
        at = end + 1;
    }
    return extensions;
}

} // namespace florrim::host::cli
