// Times quibIncludeFile on files of 1, 64 and 256 MiB through the built module, beside cat reading the same file.
//
// Usage: bench_include_file [REPEATS]. Each size is written once to a scratch
// folder, then read REPEATS times (default 3) by the tag and by
// `cat FILE > /dev/null`; the best time of each is printed as MiB/s. Both
// read the same file from the same warm cache, so the ratio shows what the
// module adds to a plain read. Where the system has no cat (Windows) only the
// tag is timed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <florrim/abi.h>

#include "bench/common/module_bench.h"
#include "tests/support/scratch.h"

namespace {

using florrim::bench::BestShellSeconds;
using florrim::bench::Clock;
using florrim::bench::PageCountingHost;
using florrim::bench::SecondsSince;

} // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    florrim::test::ScratchFolder scratch;
    if (!scratch.IsReady()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    std::printf("%8s %16s %16s %8s\n", "MiB", "include MiB/s", "cat MiB/s", "ratio");
    for (uint32_t mebibytes : {1u, 64u, 256u}) {
        const uint64_t size = uint64_t{mebibytes} << 20;
        const std::string file = scratch.Join("include-" + std::to_string(mebibytes) + ".bin");
        {
            std::string bytes(size, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(i * 131 + (i >> 12));
            if (!florrim::test::WriteFileBytes(file, bytes)) {
                std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), florrim::test::LastHelperError().c_str());
                return 1;
            }
        }

        double includeBest = 1e30;
        {
            PageCountingHost host; // a fresh host per size: nothing of the last size stays in memory
            if (host.Initialise() != 0) {
                std::fprintf(stderr, "the module did not initialise\n");
                return 1;
            }
            host.SetParameter("fileLocation", file);
            for (int i = 0; i < repeats; ++i) {
                host.pageBytes = 0;
                const Clock::time_point start = Clock::now();
                const uint32_t result = host.RunTag("quibIncludeFile");
                const double seconds = SecondsSince(start);
                if (result != QUIB_RESULT_OK || host.pageBytes != size) {
                    std::fprintf(stderr, "including %s answered %08X with %llu bytes\n", file.c_str(),
                                 static_cast<unsigned>(result), static_cast<unsigned long long>(host.pageBytes));
                    return 1;
                }
                includeBest = std::min(includeBest, seconds);
            }
        }

        const double catBest = BestShellSeconds("cat", file, repeats);
        if (catBest < 0) return 1;

        const double includeRate = mebibytes / includeBest;
        if (catBest > 0) {
            const double catRate = mebibytes / catBest;
            std::printf("%8u %16.0f %16.0f %8.2f\n", mebibytes, includeRate, catRate, includeRate / catRate);
        } else {
            std::printf("%8u %16.0f %16s %8s\n", mebibytes, includeRate, "-", "-");
        }
        std::fflush(stdout);
    }
    return 0;
}
