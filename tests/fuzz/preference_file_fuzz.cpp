// Fuzzes the host's preference-file reader with any file contents, and checks that what it read survives a save.
//
// Calls: PreferenceStore::Load(stateFolder, region, &error) on a file holding
// the input; when that succeeds, Save(&error) and Load again must give the
// same preferences.
#include "host/preference_store.h"

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &state = FuzzScratchFolder();
    std::filesystem::create_directories(state + "/regions");
    {
        std::ofstream file(state + "/regions/fuzz.prefs", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    florrim::host::PreferenceStore store;
    std::string error;
    if (!store.Load(state, "fuzz", &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const auto read = store.All();
    FUZZ_CHECK(store.Save(&error));
    florrim::host::PreferenceStore again;
    FUZZ_CHECK(again.Load(state, "fuzz", &error));
    FUZZ_CHECK(again.All() == read);
    return 0;
}
