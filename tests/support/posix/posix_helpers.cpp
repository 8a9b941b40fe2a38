// FIFOs, the current folder and the write mode's temporaries, for POSIX-only tests.
#include "tests/support/posix/posix_helpers.h"

#include "tests/support/scratch.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace florrim::test {

// Supplies POSIX-only tests with FIFOs, name checks, aged entries and a temporary current folder,
// mapping each Windows-form path to its native form before the system call.
bool MakeFifo(const std::string &path) { return mkfifo(NativeFromWindowsForm(path).c_str(), 0666) == 0; }

bool IsTemporaryName(const std::string &name) {
    // Two characters of prefix and 16 digits make 18; the search starts at index 2 to pass over
    // the prefix.
    return name.size() == 18 && name.compare(0, 2, ".~") == 0 &&
           name.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
}

bool Age(const std::string &path) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    // Access and modification time both get the same moment, 3600 seconds ago.
    times[1] = times[0];
    return utimensat(AT_FDCWD, NativeFromWindowsForm(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// ok_ turns true only after chdir succeeds, so the destructor never returns to a folder that
// wasn't left.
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
