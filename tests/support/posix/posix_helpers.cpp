// FIFOs and the current folder, for POSIX-only tests.
#include "tests/support/posix/posix_helpers.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace florrim::test {
namespace {

std::string PosixPath(const std::string& path) {
    std::string result = path;
    if (result.size() >= 2 && result[1] == ':') result.erase(0, 2);
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

}  // namespace

bool MakeFifo(const std::string& path) { return mkfifo(PosixPath(path).c_str(), 0666) == 0; }

ScopedCurrentFolder::ScopedCurrentFolder(const std::string& path) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return;
    previous_ = buffer;
    ok_ = chdir(PosixPath(path).c_str()) == 0;
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    if (ok_) (void)chdir(previous_.c_str());
}

}  // namespace florrim::test
