// Reading the host's configuration once, at the first initialisation, and passing it down.
#include "module/configuration.h"

#include <cstdlib>

#include <florrim/environment.h>

#include "platform/configuration.h"

namespace florrim::module {
namespace {

bool ConfigureFromEnvironment() {
    const char *root = std::getenv(FLORRIM_CONFINEMENT_ROOT_VARIABLE);
    if (root == nullptr || root[0] == '\0') return true;
    const char *caseSensitive = std::getenv(FLORRIM_CASE_SENSITIVE_VARIABLE);
    // A root that cannot be opened refuses every path, which the first file
    // operation then reports; initialising goes on.
    FlorrimConfigurePlatform(root, FLORRIM_SWITCH_IS_ON(caseSensitive));
    return true;
}

} // namespace

void ConfigureOnce() {
    static const bool configured = ConfigureFromEnvironment();
    (void)configured;
}

} // namespace florrim::module
