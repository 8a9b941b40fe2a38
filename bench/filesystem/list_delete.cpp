// Times listing and deleting folders of 1,000, 10,000 and 100,000 files and prints the time per entry.
//
// Usage: bench_filesystem [FOLDER]. FOLDER is a Windows-form path of a
// folder to work in (default: the current folder); the benchmark makes and
// removes one folder inside it per size. Linear work shows as a time per
// entry that stays flat from one size to the next.
#include <chrono>
#include <cstdio>
#include <string>

#include "filesystem/folder_specification.h"
#include "platform/win32api.h"

namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

bool MakeFiles(const std::string &folder, unsigned count) {
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return false;
    for (unsigned i = 0; i < count; ++i) {
        const std::string path = folder + "\\entry-" + std::to_string(i) + ".txt";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const std::string base = argc > 1 ? argv[1] : "";
    std::printf("%10s %14s %14s\n", "entries", "list ns/entry", "delete ns/entry");
    for (unsigned count : {1000u, 10000u, 100000u}) {
        const std::string folder =
            (base.empty() ? std::string() : base + "\\") + "florrim-bench-" + std::to_string(count);
        if (!MakeFiles(folder, count)) {
            std::fprintf(stderr, "cannot make %u files in %s (error %lu)\n", count, folder.c_str(),
                         static_cast<unsigned long>(GetLastError()));
            return 1;
        }
        const QUIBFolderSpecification tree(QUIBString(folder.c_str()));

        Clock::time_point start = Clock::now();
        uint32_t listed = 0;
        {
            QUIBArray<QUIBFileSystemItem> list;
            tree.List(list);
            listed = list.Count();
        }
        const double listTime = NanosecondsSince(start);

        start = Clock::now();
        const bool deleted = tree.Delete();
        const double deleteTime = NanosecondsSince(start);

        if (listed != count || !deleted) {
            std::fprintf(stderr, "%s: listed %u of %u, deleted: %s\n", folder.c_str(), listed, count,
                         deleted ? "yes" : "no");
            return 1;
        }
        std::printf("%10u %14.0f %14.0f\n", count, listTime / count, deleteTime / count);
    }
    return 0;
}
