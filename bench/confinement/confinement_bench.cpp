// Times listing 100,000 entries and a page of 10,000 quibGetFileInfo tags through the built module, with and without a
// confinement root; and, beneath the root, a quibGetFileInfo of a name written in other letter case (found by reading
// its folder of 1,000 entries) against one of a name as it is on disk.
//
// Usage: bench_confinement [REPEATS [ENTRIES]]. The folder is filled once in a
// scratch folder; then this program runs itself twice, once with
// FLORRIM_CONFINEMENT_ROOT naming the scratch folder and once without (the
// module reads the variable once, when it is first initialised, so each needs a process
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
#include <florrim/environment.h>

#include "bench/common/module_bench.h"
#include "tests/support/scratch.h"

namespace {

using florrim::bench::Clock;
using florrim::bench::PageCountingHost;
using florrim::bench::SecondsSince;

constexpr uint32_t kTags = 10000;
// The folder a name in other letter case is looked for in.
constexpr uint32_t kCaseFolderEntries = 1000;
constexpr uint32_t kCaseTags = 2000;

std::string EntryName(uint32_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry-%06u.txt", static_cast<unsigned>(i));
    return name;
}

std::string UpperCase(std::string name) {
    for (char &c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The best of `repeats` runs of kCaseTags size tags on names of `folder`, as on disk or in capitals; -1 on a failure.
double TimeSizeTags(PageCountingHost &host, const std::string &folder, bool capitals, int repeats) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point start = Clock::now();
        for (uint32_t tag = 0; tag < kCaseTags; ++tag) {
            const std::string name = EntryName(tag % kCaseFolderEntries);
            host.ClearParameters();
            host.SetParameter("info", "size");
            host.SetParameter("fileLocation", florrim::test::JoinPath(folder, capitals ? UpperCase(name) : name));
            // The size, one byte: "1". A name that was not found writes a report instead.
            const uint64_t before = host.pageBytes;
            if (host.RunTag("quibGetFileInfo") != QUIB_RESULT_OK || host.pageBytes - before != 1) return -1;
        }
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

// The child: times the workloads on `folder` (and, confined, on `caseFolder`) and prints "LIST TAGS HIT MISS" in
// seconds (HIT and MISS 0 without a root).
int Measure(const std::string &folder, const std::string &caseFolder, uint32_t entries, int repeats) {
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
    double hit = 0, miss = 0;
    if (getenv(FLORRIM_CONFINEMENT_ROOT_VARIABLE) != nullptr) {
        hit = TimeSizeTags(host, caseFolder, false, repeats);
        miss = TimeSizeTags(host, caseFolder, true, repeats);
        if (hit < 0 || miss < 0) {
            std::fprintf(stderr, "quibGetFileInfo of a name in other case failed\n");
            return 1;
        }
    }
    std::printf("%.9f %.9f %.9f %.9f\n", listBest, tagsBest, hit, miss);
    return 0;
}

struct Figures {
    double list, tags, hit, miss;
};

bool RunChild(const char *self, const std::string &folder, const std::string &caseFolder, uint32_t entries, int repeats,
              const char *root, Figures *figures) {
    if (root != nullptr) {
        setenv(FLORRIM_CONFINEMENT_ROOT_VARIABLE, root, 1);
    } else {
        unsetenv(FLORRIM_CONFINEMENT_ROOT_VARIABLE);
    }
    const std::string command = std::string("'") + self + "' --child '" + folder + "' '" + caseFolder + "' " +
                                std::to_string(entries) + " " + std::to_string(repeats);
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr) return false;
    const int read =
        std::fscanf(child, "%lf %lf %lf %lf", &figures->list, &figures->tags, &figures->hit, &figures->miss);
    return pclose(child) == 0 && read == 4;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 6 && std::string(argv[1]) == "--child") {
        return Measure(argv[2], argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)), std::atoi(argv[5]));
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
    const std::string caseFolder = scratch.Join("thousand");
    if (!florrim::test::MakeFolder(caseFolder)) return 1;
    for (uint32_t i = 0; i < kCaseFolderEntries; ++i) {
        if (!florrim::test::WriteFileBytes(florrim::test::JoinPath(caseFolder, EntryName(i)), "x")) return 1;
    }
    const std::string root = std::filesystem::canonical(florrim::test::NativeFromWindowsForm(scratch.Path())).string();
    double plainList = 0, plainTags = 0, confinedList = 0, confinedTags = 0, hit = 0, miss = 0;
    // Alternated, so that neither gets the warmer cache throughout.
    for (int round = 0; round < 2; ++round) {
        Figures figures;
        if (!RunChild(argv[0], folder, caseFolder, entries, repeats, nullptr, &figures)) return 1;
        plainList = round == 0 ? figures.list : std::min(plainList, figures.list);
        plainTags = round == 0 ? figures.tags : std::min(plainTags, figures.tags);
        if (!RunChild(argv[0], folder, caseFolder, entries, repeats, root.c_str(), &figures)) return 1;
        confinedList = round == 0 ? figures.list : std::min(confinedList, figures.list);
        confinedTags = round == 0 ? figures.tags : std::min(confinedTags, figures.tags);
        hit = round == 0 ? figures.hit : std::min(hit, figures.hit);
        miss = round == 0 ? figures.miss : std::min(miss, figures.miss);
    }
    std::printf("%-36s %14s %14s %8s\n", "workload", "plain", "confined", "ratio");
    std::printf("%-36s %11.3f us %11.3f us %8.3f\n",
                ("list " + std::to_string(entries) + " entries, per entry").c_str(), plainList * 1e6 / entries,
                confinedList * 1e6 / entries, confinedList / plainList);
    std::printf("%-36s %11.3f us %11.3f us %8.3f\n", "10,000 quibGetFileInfo tags, per tag", plainTags * 1e6 / kTags,
                confinedTags * 1e6 / kTags, confinedTags / plainTags);
    // Beneath the root both: the peer is the same tag on the name as it is on disk.
    std::printf("%-36s %14s %14s %8s\n", "confined quibGetFileInfo, per tag", "name on disk", "other case", "ratio");
    std::printf("%-36s %11.3f us %11.3f us %8.3f\n", "in a folder of 1,000 entries", hit * 1e6 / kCaseTags,
                miss * 1e6 / kCaseTags, miss / hit);
    return 0;
}
