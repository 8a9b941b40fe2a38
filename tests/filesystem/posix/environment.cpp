// Selecting Europe/Berlin from inside a POSIX process.
#include <cstdlib>
#include <ctime>

#include "tests/filesystem/zone.h"

namespace florrim::test {

void SelectBerlinTimeZone() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

} // namespace florrim::test
