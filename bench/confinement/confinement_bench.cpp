// Times listing 100,000 entries and a page of 10,000 quibGetFileInfo tags through the built module, with and without a
// confinement root.
//
// Usage: bench_confinement [REPEATS [ENTRIES]]. The folder is filled once in a
// scratch folder; then this program runs itself twice, once with
// FLORRIM_CONFINEMENT_ROOT naming the scratch folder and once without (the
// module reads the variable once, when it is loaded, so each needs a process
// of its own), and prints the best of REPEATS runs of each workload, per
// entry or per tag, and the ratio confined / plain.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include <florrim/abi.h>

#include "bench/common/module_bench.h"
#include "tests/support/scratch.h"

namespace {

using florrim::bench::Clock;
using florrim::bench::PageCountingHost;
using florrim::bench::SecondsSince;

constexpr uint32_t kTags = 10000;

std::string EntryName(uint32_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry-%06u.txt", static_cast<unsigned>(i));
    return name;
}

// The child: times both workloads on `folder` and prints "LIST TAGS" in seconds.
int Measure(const std::string &folder, uint32_t entries, int repeats) {
    PageCountingHost host;
    if (host.Initialise() != 0) return 1;
    double listBest = 1e30, tagsBest = 1e30;
    for (int i = 0; i < repeats; ++i) {
        host.ClearParameters();
        host.SetParameter("folderLocation", folder);
        const Clock::time_point start = Clock::now();
        const uint32_t result = host.RunTag("quibListFolder");
        listBest = std::min(listBest, SecondsSince(start));
        const auto count = host.PageVariable("listFolderResult_length");
        if (result != QUIB_RESULT_OK || !count || *count != std::to_string(entries)) {
            std::fprintf(stderr, "listing answered %08X\n", static_cast<unsigned>(result));
            return 1;
        }
    }
    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point start = Clock::now();
        for (uint32_t tag = 0; tag < kTags; ++tag) {
            host.ClearParameters();
            host.SetParameter("info", "size");
            host.SetParameter("fileLocation", florrim::test::JoinPath(folder, EntryName(tag % entries)));
            if (host.RunTag("quibGetFileInfo") != QUIB_RESULT_OK) {
                std::fprintf(stderr, "quibGetFileInfo failed\n");
                return 1;
            }
        }
        tagsBest = std::min(tagsBest, SecondsSince(start));
    }
    std::printf("%.9f %.9f\n", listBest, tagsBest);
    return 0;
}

bool RunChild(const char *self, const std::string &folder, uint32_t entries, int repeats, const char *root,
              double *list, double *tags) {
    if (root != nullptr) {
        setenv("FLORRIM_CONFINEMENT_ROOT", root, 1);
    } else {
        unsetenv("FLORRIM_CONFINEMENT_ROOT");
    }
    const std::string command = std::string("'") + self + "' --child '" + folder + "' " + std::to_string(entries) +
                                " " + std::to_string(repeats);
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr) return false;
    const int read = std::fscanf(child, "%lf %lf", list, tags);
    return pclose(child) == 0 && read == 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        return Measure(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]));
    }
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const uint32_t entries = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 100000u;
    florrim::test::ScratchFolder scratch;
    if (!scratch.IsReady()) return 1;
    const std::string folder = scratch.Join("listed");
    if (!florrim::test::MakeFolder(folder)) return 1;
    for (uint32_t i = 0; i < entries; ++i) {
        if (!florrim::test::WriteFileBytes(florrim::test::JoinPath(folder, EntryName(i)), "x")) return 1;
    }
    const std::string root = std::filesystem::canonical(florrim::test::NativeFromWindowsForm(scratch.Path())).string();
    double plainList = 0, plainTags = 0, confinedList = 0, confinedTags = 0;
    // Alternated, so that neither gets the warmer cache throughout.
    for (int round = 0; round < 2; ++round) {
        double list, tags;
        if (!RunChild(argv[0], folder, entries, repeats, nullptr, &list, &tags)) return 1;
        plainList = round == 0 ? list : std::min(plainList, list);
        plainTags = round == 0 ? tags : std::min(plainTags, tags);
        if (!RunChild(argv[0], folder, entries, repeats, root.c_str(), &list, &tags)) return 1;
        confinedList = round == 0 ? list : std::min(confinedList, list);
        confinedTags = round == 0 ? tags : std::min(confinedTags, tags);
    }
    std::printf("%-36s %14s %14s %8s\n", "workload", "plain", "confined", "ratio");
    std::printf("%-36s %11.3f us %11.3f us %8.3f\n",
                ("list " + std::to_string(entries) + " entries, per entry").c_str(), plainList * 1e6 / entries,
                confinedList * 1e6 / entries, confinedList / plainList);
    std::printf("%-36s %11.3f us %11.3f us %8.3f\n", "10,000 quibGetFileInfo tags, per tag", plainTags * 1e6 / kTags,
                confinedTags * 1e6 / kTags, confinedTags / plainTags);
    return 0;
}
