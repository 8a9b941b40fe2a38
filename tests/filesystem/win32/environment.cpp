// A Windows process takes its zone when it starts (CTest starts it with TZ set); nothing to do here.
#include "tests/filesystem/zone.h"

namespace florrim::test {

void SelectBerlinTimeZone() {}

} // namespace florrim::test
