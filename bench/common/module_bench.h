// What the benchmarks that drive the built module share: a host that only counts the page, and timing.
//
// Each benchmark times a tag through the module's export and, where the
// system has a POSIX shell, a command doing the same plain work on the same
// files, so that the ratio shows what the module adds.
#ifndef FLORRIM_BENCH_COMMON_MODULE_BENCH_H
#define FLORRIM_BENCH_COMMON_MODULE_BENCH_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/recording_host.h"

namespace florrim::bench {

using Clock = std::chrono::steady_clock;

// A host that takes the page text like a server would, without the test
// host's logs and copies: it only counts the bytes, and it hands the module
// memory as florrim-host does, without the test host's map of every block.
class PageCountingHost : public florrim::test::RecordingHost {
public:
    uint64_t pageBytes = 0;

protected:
    // Counted, not kept: no copy of the page for a call record.
    bool RecordsWrittenText() const override { return false; }
    uint32_t OnWriteText(std::string_view bytes) override {
        pageBytes += bytes.size();
        return 0;
    }
    void AfterOperation(const florrim::host::CallRecord &) override {}
    void *Allocate(uint32_t byteCount) override { return florrim::host::HostSession::Allocate(byteCount); }
    void Release(void *block) override { florrim::host::HostSession::Release(block); }
};

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The path for a shell: false where the system knows drive letters (no POSIX
// shell is assumed there), else the drive dropped and / between pieces.
inline bool PosixPath(const std::string &windowsPath, std::string &posix) {
    if (std::filesystem::path(windowsPath).has_root_name()) return false;
    posix = windowsPath.size() >= 2 && windowsPath[1] == ':' ? windowsPath.substr(2) : windowsPath;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    return true;
}

// The best of `repeats` runs of `PROGRAM 'PATH' > /dev/null`, in seconds: 0
// where there is no shell to run it, negative (after saying so on stderr)
// when a run fails.
inline double BestShellSeconds(const std::string &program, const std::string &windowsPath, int repeats) {
    std::string posix;
    if (!PosixPath(windowsPath, posix)) return 0;
    const std::string command = program + " '" + posix + "' > /dev/null";
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "%s failed\n", command.c_str());
            return -1;
        }
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

} // namespace florrim::bench

#endif // FLORRIM_BENCH_COMMON_MODULE_BENCH_H
