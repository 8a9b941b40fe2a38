// A private folder for one fuzz process, made at start and removed at exit.
#ifndef FLORRIM_TESTS_FUZZ_SCRATCH_FOLDER_H
#define FLORRIM_TESTS_FUZZ_SCRATCH_FOLDER_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

// The folder's absolute path, made under the temporary folder on first use.
inline const std::string &FuzzScratchFolder() {
    // Never destroyed: the removal at exit runs after the static destructors.
    static const std::string *folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "florrim-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        auto *made = new std::string(std::filesystem::canonical(pattern).string());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(FuzzScratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

#endif // FLORRIM_TESTS_FUZZ_SCRATCH_FOLDER_H
