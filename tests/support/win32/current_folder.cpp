// The current folder on Windows.
#include "tests/support/current_folder.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace florrim::test {

// Switches the process's current folder; the destructor switches back when ok_ is set, which takes
// both a complete reading of the old folder and a successful change.
CurrentFolderFor::CurrentFolderFor(const std::string &path) {
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) return;
    previous_.assign(buffer, length);
    ok_ = SetCurrentDirectoryA(path.c_str()) != 0;
}

CurrentFolderFor::~CurrentFolderFor() {
    if (ok_) (void)SetCurrentDirectoryA(previous_.c_str());
}

} // namespace florrim::test
