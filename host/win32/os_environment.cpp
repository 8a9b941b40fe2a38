// The process environment on Windows: both the Win32 block and the C runtime's copy.
#include "host/os_environment.h"

#include <stdlib.h>
#include <windows.h>

namespace florrim::host::os {

bool SetProcessVariable(const std::string &name, const std::string &value) {
    return ::SetEnvironmentVariableA(name.c_str(), value.c_str()) != FALSE &&
           ::_putenv_s(name.c_str(), value.c_str()) == 0;
}

} // namespace florrim::host::os
