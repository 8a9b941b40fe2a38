// Initialisation: the host's memory functions and configuration, then the module's and the tags' registrations.
#include <florrim/abi.h>

#include "foundation/memory.h"
#include "module/configuration.h"
#include "module/requests.h"
#include "module/tag_table.h"
#include "services/constants.h"
#include "services/host_operations.h"

using florrim::services::Constants;
using florrim::services::kTagCount;
using florrim::services::ModuleConstants;

namespace florrim::module {

uint32_t InitialiseModule(const QUIBRequest &request) {
    // First of all, so that every block of the steps below comes from the host.
    SetHostMemoryFunctions(request.hostAllocate, request.hostFree);
    // Before any tag can touch a file.
    ConfigureOnce();

    const ModuleConstants &constants = Constants();
    bool everyOneAccepted = true;
    // Every registration is made whatever became of those before it, even
    // when one ran out of memory.
    auto registerOne = [&](auto registration) {
        try {
            if (!registration()) everyOneAccepted = false;
        } catch (...) {
            everyOneAccepted = false;
        }
    };
    registerOne([&] { return HostRegisterModuleName(request, constants.moduleName); });
    registerOne([&] { return HostRegisterModuleVersion(request, constants.moduleVersion); });
    registerOne([&] { return HostRegisterModuleAuthor(request, constants.moduleAuthor); });
    registerOne([&] { return HostRegisterVersionTracker(request, constants.versionTrackerAddress); });
    for (std::size_t i = 0; i < kTagCount; ++i) {
        registerOne([&] { return HostRegisterTag(request, constants.tagNames[i].Text(), kTagTable[i].tagKind); });
    }
    return everyOneAccepted ? QUIB_RESULT_OK : QUIB_RESULT_UNKNOWN_FAILURE;
}

} // namespace florrim::module
