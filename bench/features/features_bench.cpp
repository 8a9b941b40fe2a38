// Times quibListFolder's opt-in listings beside their peers and prints one TSV row per workload.
//
// Usage: bench_features [REPEATS [ENTRIES [WORKLOAD]]]. Rows are
//   workload<TAB>florrim_s<TAB>peer_name<TAB>peer_s<TAB>ratio<TAB>peak_MB
// with the best of REPEATS runs (default 3) of each side, on ENTRIES files
// (default 100000):
//  - sorted_details: sort="modified" details="yes" on one folder, against the
//    plain listing of the same folder through the module;
//  - recurse_sorted: recurse="yes" sort="name" on a tree of ENTRIES files in
//    ENTRIES/100 folders, against `find DIR -printf '%P\n' | sort` (skipped
//    where there is no POSIX shell); then once more with a file beside each
//    folder whose name sorts between the folder and its entries, so that the
//    walk's order is not the sorted order (list_recurse_unordered).
// WORKLOAD names one of the two to run alone. peak_MB is the process's peak
// resident size so far (0 where unknown).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <florrim/abi.h>

#include "bench/common/module_bench.h"
#include "tests/support/scratch.h"

namespace {

using florrim::bench::Clock;
using florrim::bench::PageCountingHost;
using florrim::bench::SecondsSince;
using Parameters = std::vector<std::pair<std::string, std::string>>;

double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// The best time of the tag with these parameters; negative when a run fails
// or lists another count than expected.
double BestListing(const Parameters &parameters, int repeats, uint32_t expectedCount) {
    PageCountingHost host;
    if (host.Initialise() != 0) return -1;
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        host.SetParameters(parameters);
        host.pageBytes = 0;
        const Clock::time_point start = Clock::now();
        const uint32_t result = host.RunTag("quibListFolder");
        const double seconds = SecondsSince(start);
        const auto count = host.PageVariable("listFolderResult_length");
        if (result != QUIB_RESULT_OK || count != std::to_string(expectedCount)) {
            std::fprintf(stderr, "listing answered %08X with count %s\n", static_cast<unsigned>(result),
                         count ? count->c_str() : "(none)");
            return -1;
        }
        best = std::min(best, seconds);
    }
    return best;
}

void Row(const char *workload, double florrim, const char *peer, double peerSeconds) {
    std::printf("%s\t%.4f\t%s\t%.4f\t%.2f\t%.1f\n", workload, florrim, peer, peerSeconds,
                peerSeconds > 0 ? florrim / peerSeconds : 0.0, PeakMegabytes());
    std::fflush(stdout);
}

std::string Numbered(const char *prefix, uint32_t i) {
    char name[48];
    std::snprintf(name, sizeof name, "%s-%06u", prefix, static_cast<unsigned>(i));
    return name;
}

bool Fail(const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), florrim::test::LastHelperError().c_str());
    return false;
}

} // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const uint32_t entries = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 100000u;
    const std::string only = argc > 3 ? argv[3] : "";

    if (only.empty() || only == "sorted_details") {
        florrim::test::ScratchFolder scratch;
        const std::string folder = scratch.Join("flat");
        if (!scratch.IsReady() || !florrim::test::MakeFolder(folder)) return Fail("cannot make " + folder), 1;
        for (uint32_t i = 0; i < entries; ++i) {
            // Names and sizes in another order than the times, so the sort has work to do.
            const std::string name = Numbered("post", (i * 7919u) % entries) + ".html";
            if (!florrim::test::WriteFileBytes(florrim::test::JoinPath(folder, name), std::string(i % 64, 'x'))) {
                return Fail("cannot write " + name), 1;
            }
        }
        const double plain = BestListing({{"folderLocation", folder}}, repeats, entries);
        const double sorted =
            BestListing({{"folderLocation", folder}, {"sort", "modified"}, {"details", "yes"}}, repeats, entries);
        if (plain < 0 || sorted < 0) return 1;
        Row("list_sorted_details_100k", sorted, "list_plain", plain);
    }

    if (only.empty() || only == "recurse_sorted") {
        florrim::test::ScratchFolder scratch;
        const std::string tree = scratch.Join("tree");
        if (!scratch.IsReady() || !florrim::test::MakeFolder(tree)) return Fail("cannot make " + tree), 1;
        const uint32_t folders = std::max(1u, entries / 100);
        for (uint32_t f = 0; f < folders; ++f) {
            const std::string sub = florrim::test::JoinPath(tree, Numbered("folder", f));
            if (!florrim::test::MakeFolder(sub)) return Fail("cannot make " + sub), 1;
            for (uint32_t i = 0; i < entries / folders; ++i) {
                if (!florrim::test::WriteFileBytes(florrim::test::JoinPath(sub, Numbered("file", i)), "")) {
                    return Fail("cannot write in " + sub), 1;
                }
            }
        }
        const uint32_t listed = folders + (entries / folders) * folders;
        const double recursive =
            BestListing({{"folderLocation", tree}, {"recurse", "yes"}, {"sort", "name"}}, repeats, listed);
        if (recursive < 0) return 1;
        std::string posix;
        if (!florrim::bench::PosixPath(tree, posix)) {
            Row("list_recurse_sorted_100k", recursive, "none", 0);
            return 0;
        }
        // The best time of find with this format, sorted; negative when it fails.
        const auto findSeconds = [&](const char *format) {
            const std::string command = "find '" + posix + "' -mindepth 1 -printf '" + format + "' | sort > /dev/null";
            double best = 1e30;
            for (int i = 0; i < repeats; ++i) {
                const Clock::time_point start = Clock::now();
                if (std::system(command.c_str()) != 0) {
                    std::fprintf(stderr, "%s failed\n", command.c_str());
                    return -1.0;
                }
                best = std::min(best, SecondsSince(start));
            }
            return best;
        };
        // The peer the target names, and one that also reads each entry's
        // size and time, as the module's enumeration must.
        const struct {
            const char *name;
            const char *format;
        } peers[] = {{"find_printf_sort", "%P\\n"}, {"find_printf_stat_sort", "%P %s %T@\\n"}};
        for (const auto &peer : peers) {
            const double find = findSeconds(peer.format);
            if (find < 0) return 1;
            Row("list_recurse_sorted_100k", recursive, peer.name, find);
        }
        // The walk gives a folder's entries right after it, which is the order
        // by name unless a sibling's name sorts between them: a file
        // "folder-N.txt" beside each folder makes the listing sort in full.
        for (uint32_t f = 0; f < folders; ++f) {
            const std::string beside = florrim::test::JoinPath(tree, Numbered("folder", f) + ".txt");
            if (!florrim::test::WriteFileBytes(beside, "")) return Fail("cannot write " + beside), 1;
        }
        const double unordered =
            BestListing({{"folderLocation", tree}, {"recurse", "yes"}, {"sort", "name"}}, repeats, listed + folders);
        const double find = findSeconds("%P\\n");
        if (unordered < 0 || find < 0) return 1;
        Row("list_recurse_unordered_100k", unordered, "find_printf_sort", find);
    }
    return 0;
}
