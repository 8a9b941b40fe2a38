// Times CreateFileA and CloseHandle on one file against the bare system calls of an open that shares by flock().
//
// Usage: bench_sharing [OPENS]. Works on a file in the current folder. For
// each mode it prints the best of five runs, in nanoseconds per open and
// close: the layer's CreateFileA (which carries the share mode between
// processes as open-file-description locks), the peer (stat, open, fstat,
// flock, stat, close: what an open costs that carries only a reader/writer
// lock), and the ratio of the two.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/win32api.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kFile = "florrim-bench-sharing.txt";
constexpr int kRuns = 5;

struct Mode {
    const char *name;
    DWORD access;
    DWORD share;
    int flags;     // the peer's open
    int operation; // the peer's flock
};

double Best(long opens, bool (*once)(const Mode &), const Mode &mode) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        Clock::time_point start = Clock::now();
        for (long i = 0; i < opens; ++i) {
            if (!once(mode)) return -1;
        }
        double each =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(opens);
        best = std::min(best, each);
    }
    return best;
}

bool LayerOpen(const Mode &mode) {
    HANDLE handle = CreateFileA(kFile, mode.access, mode.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    return CloseHandle(handle) != 0;
}

bool FlockOpen(const Mode &mode) {
    struct stat status;
    if (stat(kFile, &status) != 0) return false;
    int fd = open(kFile, mode.flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool done = fstat(fd, &status) == 0 && flock(fd, mode.operation | LOCK_NB) == 0 && stat(kFile, &status) == 0;
    return close(fd) == 0 && done;
}

} // namespace

int main(int argc, char **argv) {
    long opens = argc > 1 ? atol(argv[1]) : 100000;
    FILE *file = fopen(kFile, "w");
    if (file == nullptr || fputs("contents", file) < 0 || fclose(file) != 0) {
        fprintf(stderr, "cannot make %s\n", kFile);
        return 1;
    }
    const Mode modes[] = {
        {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, O_RDONLY, LOCK_SH},
        {"writer sharing nothing", GENERIC_WRITE, 0, O_WRONLY, LOCK_EX},
        {"writer sharing all", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, O_RDWR, LOCK_EX},
    };
    printf("%-24s %12s %12s %8s\n", "open and close", "florrim ns", "flock ns", "ratio");
    int status = 0;
    for (const Mode &mode : modes) {
        double layer = Best(opens, LayerOpen, mode);
        double peer = Best(opens, FlockOpen, mode);
        if (layer < 0 || peer < 0) {
            fprintf(stderr, "%s: an open failed\n", mode.name);
            status = 1;
            continue;
        }
        printf("%-24s %12.0f %12.0f %8.2f\n", mode.name, layer, peer, layer / peer);
    }
    unlink(kFile);
    return status;
}
