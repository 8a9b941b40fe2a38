// florrim-host --version: this program's version and the module's own registrations.
#include "host/cli/subcommands.h"

#include <iostream>

namespace florrim::host::cli {

// Prints the program's version first, then loads the module to print its registrations, so the
// first line appears even when the module cannot be loaded.
int Version(const Common &common) {
    std::cout << "florrim-host " << FLORRIM_HOST_VERSION << "\n";
    // Puts the version out before StartModule may complain on standard error.
    std::cout.flush();
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    const ModuleRegistrations registrations = module.Registrations();
    module.Unload();
    std::cout << "module: " << registrations.name << " " << registrations.version << " by " << registrations.author
              << " (" << ModulePathOf(common) << ")\n";
    return 0;
}

} // namespace florrim::host::cli
