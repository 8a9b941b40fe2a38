// Reading the host's configuration once, at the first initialisation, and passing it down.
#include "module/configuration.h"

#include <cstring>

#include <florrim/environment.h>

#include "platform/configuration.h"

namespace florrim::module {
namespace {

// Room for a root longer than any path either system opens.
constexpr unsigned long kSettingRoom = 32768;

bool ConfigureFromEnvironment() {
    static char root[kSettingRoom];
    const unsigned long length = FlorrimReadEnvironment(FLORRIM_CONFINEMENT_ROOT_VARIABLE, root, sizeof root);
    if (length == 0) return true;
    if (length >= sizeof root) {
        // Too long to be a folder anywhere: a root no system can open, so that
        // every path is refused rather than none confined.
        std::memset(root, 'x', sizeof root - 1);
        root[sizeof root - 1] = '\0';
    }
    char caseSensitive[8];
    const unsigned long switchLength =
        FlorrimReadEnvironment(FLORRIM_CASE_SENSITIVE_VARIABLE, caseSensitive, sizeof caseSensitive);
    // A value too long for the room is set, not empty and not "0": on.
    const bool exactCase =
        switchLength >= sizeof caseSensitive || (switchLength > 0 && FLORRIM_SWITCH_IS_ON(caseSensitive));
    // A root that cannot be opened refuses every path, which the first file
    // operation then reports; initialising goes on.
    FlorrimConfigurePlatform(root, exactCase);
    return true;
}

} // namespace

void ConfigureOnce() {
    static const bool configured = ConfigureFromEnvironment();
    (void)configured;
}

} // namespace florrim::module
