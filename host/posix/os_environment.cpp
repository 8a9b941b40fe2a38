// The process environment on POSIX.
#include "host/os_environment.h"

#include <stdlib.h>

namespace florrim::host::os {

bool SetProcessVariable(const std::string &name, const std::string &value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

} // namespace florrim::host::os
