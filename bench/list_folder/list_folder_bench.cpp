// Times quibListFolder on folders of 1,000, 10,000 and 100,000 files through the built module, beside ls -l of the same
// folder.
//
// Usage: bench_list_folder [REPEATS [LARGEST]]. Each folder of at most
// LARGEST entries (default 100000) is filled once in a scratch folder, then
// listed REPEATS times (default 3) by the tag and by `ls -l FOLDER > /dev/null`;
// the best time of each is printed per entry.
// Both look at every entry's kind and attributes from the same warm cache,
// so the ratio shows what the module adds, and the time per entry staying
// flat from 1,000 to 100,000 shows that the listing costs time in proportion
// to the entries. Where the system has no ls (Windows) only the tag is timed.
// Under Wine, filling the largest folder alone takes the better part of an
// hour (each new file is looked for among all names ignoring case), hence LARGEST.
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

std::string EntryName(uint32_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry-%06u.txt", static_cast<unsigned>(i));
    return name;
}

} // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const uint32_t largest = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 100000u;
    std::printf("%8s %16s %16s %8s\n", "entries", "list us/entry", "ls -l us/entry", "ratio");
    for (uint32_t entries : {1000u, 10000u, 100000u}) {
        if (entries > largest) break;
        // A fresh scratch folder per size, so that each is removed before the next is made.
        florrim::test::ScratchFolder scratch;
        if (!scratch.IsReady()) {
            std::fprintf(stderr, "no scratch folder\n");
            return 1;
        }
        const std::string folder = scratch.Join("listed");
        if (!florrim::test::MakeFolder(folder)) {
            std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), florrim::test::LastHelperError().c_str());
            return 1;
        }
        uint64_t expectedBytes = 0;
        for (uint32_t i = 0; i < entries; ++i) {
            const std::string name = EntryName(i);
            expectedBytes += name.size() + (i > 0 ? 1 : 0);
            if (!florrim::test::WriteFileBytes(florrim::test::JoinPath(folder, name), "")) {
                std::fprintf(stderr, "cannot write %s: %s\n", name.c_str(), florrim::test::LastHelperError().c_str());
                return 1;
            }
        }

        double listBest = 1e30;
        {
            PageCountingHost host;
            if (host.Initialise() != 0) {
                std::fprintf(stderr, "the module did not initialise\n");
                return 1;
            }
            host.SetParameter("folderLocation", folder);
            for (int i = 0; i < repeats; ++i) {
                host.pageBytes = 0;
                const Clock::time_point start = Clock::now();
                const uint32_t result = host.RunTag("quibListFolder");
                const double seconds = SecondsSince(start);
                const auto count = host.PageVariable("listFolderResult_length");
                if (result != QUIB_RESULT_OK || host.pageBytes != expectedBytes || count != std::to_string(entries)) {
                    std::fprintf(stderr, "listing %s answered %08X with %llu bytes and count %s\n", folder.c_str(),
                                 static_cast<unsigned>(result), static_cast<unsigned long long>(host.pageBytes),
                                 count ? count->c_str() : "(none)");
                    return 1;
                }
                listBest = std::min(listBest, seconds);
            }
        }

        const double lsBest = BestShellSeconds("ls -l", folder, repeats);
        if (lsBest < 0) return 1;

        const double listPerEntry = listBest * 1e6 / entries;
        if (lsBest > 0) {
            const double lsPerEntry = lsBest * 1e6 / entries;
            std::printf("%8u %16.3f %16.3f %8.2f\n", entries, listPerEntry, lsPerEntry, listPerEntry / lsPerEntry);
        } else {
            std::printf("%8u %16.3f %16s %8s\n", entries, listPerEntry, "-", "-");
        }
        std::fflush(stdout);
    }
    return 0;
}
