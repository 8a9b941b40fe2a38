// The test environment on Windows: the zone is fixed when the process starts (CTest starts it with TZ set).
#include "tests/filesystem/environment.h"

namespace florrim::test {

void SelectBerlinTimeZone() {}

} // namespace florrim::test
