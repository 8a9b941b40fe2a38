// FlorrimConfigurePlatform on POSIX: the root and the letter-case mode the module hands down.
#include "platform/configuration.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/beneath.h"

extern "C" bool FlorrimConfigurePlatform(const char *confinementRoot, bool exactCase) {
    return florrim::posix::SetConfinementRoot(confinementRoot, exactCase);
}

extern "C" unsigned long FlorrimReadEnvironment(const char *name, char *buffer, unsigned long room) {
    const char *value = std::getenv(name);
    if (value == nullptr) return 0;
    const size_t length = std::strlen(value);
    if (length < room) std::memcpy(buffer, value, length + 1);
    return length;
}
