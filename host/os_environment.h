// The host's process environment: what it hands to the module it loads.
// host/posix/ or host/win32/ implements it.
#ifndef FLORRIM_HOST_OS_ENVIRONMENT_H
#define FLORRIM_HOST_OS_ENVIRONMENT_H

#include <string>

namespace florrim::host::os {

// The variable through which the module learns the folder that every file
// operation must stay beneath (the site's real path). The module reads it once,
// before its first file operation, so it is set before the module is loaded.
inline constexpr const char kConfinementRootVariable[] = "FLORRIM_CONFINEMENT_ROOT";
// Set beside the root (--case-sensitive): the module's POSIX layer then finds
// names beneath the root only as written, rather than as Windows finds them,
// in any letter case. The Windows build always finds them as Windows does.
inline constexpr const char kCaseSensitiveVariable[] = "FLORRIM_CASE_SENSITIVE";

// Sets a variable of this process's environment; false when it cannot be set.
bool SetProcessVariable(const std::string &name, const std::string &value);

} // namespace florrim::host::os

#endif // FLORRIM_HOST_OS_ENVIRONMENT_H
