// The host's process environment: what it hands to the module it loads.
// host/posix/ or host/win32/ implements it.
#ifndef FLORRIM_HOST_OS_ENVIRONMENT_H
#define FLORRIM_HOST_OS_ENVIRONMENT_H

#include <string>

#include <florrim/environment.h>

namespace florrim::host::os {

// The variables of the host contract (<florrim/environment.h>): the folder that
// every file operation must stay beneath (the site's real path), and beside it
// the switch that has names found only as written (--case-sensitive). The
// module reads them once, when it is initialised, so they are set before then.
inline constexpr const char kConfinementRootVariable[] = FLORRIM_CONFINEMENT_ROOT_VARIABLE;
inline constexpr const char kCaseSensitiveVariable[] = FLORRIM_CASE_SENSITIVE_VARIABLE;

// Sets a variable of this process's environment; false when it cannot be set.
bool SetProcessVariable(const std::string &name, const std::string &value);

} // namespace florrim::host::os

#endif // FLORRIM_HOST_OS_ENVIRONMENT_H
