// The current folder on POSIX.
#include "tests/support/current_folder.h"

#include <limits.h>
#include <unistd.h>

#include "tests/support/scratch.h"

namespace florrim::test {

// Switches folder only after the old one is known; ok_ stays false if either step fails, and the
// destructor then leaves the current folder alone.
CurrentFolderFor::CurrentFolderFor(const std::string &path) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return;
    previous_ = buffer;
    ok_ = chdir(NativeFromWindowsForm(path).c_str()) == 0;
}

CurrentFolderFor::~CurrentFolderFor() {
    if (ok_) (void)chdir(previous_.c_str());
}

} // namespace florrim::test
