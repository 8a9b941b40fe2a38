// The test environment on Windows: the zone is fixed when the process starts (CTest starts it with TZ set).
#include "platform/win32api.h"
#include "tests/filesystem/environment.h"

namespace florrim::test {

void SelectBerlinTimeZone() {}

bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace florrim::test
