// FIFOs and the current folder, for POSIX-only tests.
#include "tests/support/posix/posix_helpers.h"

#include "tests/support/scratch.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace florrim::test {

bool MakeFifo(const std::string &path) { return mkfifo(NativeFromWindowsForm(path).c_str(), 0666) == 0; }

ScopedCurrentFolder::ScopedCurrentFolder(const std::string &path) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return;
    previous_ = buffer;
    ok_ = chdir(NativeFromWindowsForm(path).c_str()) == 0;
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    if (ok_) (void)chdir(previous_.c_str());
}

} // namespace florrim::test
