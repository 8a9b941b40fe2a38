// FlorrimConfigurePlatform on POSIX: the root and the letter-case mode the module hands down.
#include "platform/configuration.h"

#include "platform/posix/beneath.h"

extern "C" bool FlorrimConfigurePlatform(const char *confinementRoot, bool exactCase) {
    return florrim::posix::SetConfinementRoot(confinementRoot, exactCase);
}
