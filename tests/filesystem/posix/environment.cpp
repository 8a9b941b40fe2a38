// The test environment on POSIX: the zone can be changed from inside the process.
#include <cstdlib>
#include <ctime>

#include "tests/filesystem/environment.h"

namespace florrim::test {

void SelectBerlinTimeZone() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

} // namespace florrim::test
