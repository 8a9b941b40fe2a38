// Loading a module library at run time and finding its ProcessQUIBRequest entry.
#ifndef FLORRIM_HOST_MODULE_LOADER_H
#define FLORRIM_HOST_MODULE_LOADER_H

#include <florrim/abi.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace florrim::host {

// A loaded module. Load() says exactly what is wrong when it cannot load:
// the file is missing, it is not a regular file (a FIFO or a device is
// refused without reading it), it is not a library, it is a library for
// another architecture, it is truncated, the system loader refused it (its own words follow), or it
// has no ProcessQUIBRequest export. Unloads on destruction. Movable, not
// copyable.
//
// Paths are given in the form of the machine the host runs on; a Windows
// build under Wine also takes a Unix absolute path "/x/y" and loads "Z:\x\y".
class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ModuleLibrary(ModuleLibrary &&other) noexcept;
    ModuleLibrary &operator=(ModuleLibrary &&other) noexcept;
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;
    ~ModuleLibrary();

    // Loads the library at path; on failure answers false and sets error to
    // one sentence naming the path and the fault. A loaded library is
    // unloaded first.
    bool Load(const std::string &path, std::string *error);
    void Unload();

    bool IsLoaded() const { return handle_ != nullptr; }
    QUIBEntry Entry() const { return entry_; }
    const std::string &Path() const { return path_; }

private:
    void *handle_ = nullptr;
    QUIBEntry entry_ = nullptr;
    std::string path_;
};

// What the first bytes of a file say about it as a library for this host;
// empty when nothing is wrong. fileSize is the whole file's size (default: the
// bytes given are the whole file): a library whose header tables, loadable
// segments (ELF) or sections (PE) reach past it is truncated. Exposed for tests.
// moreBytes, when given, reads count bytes at offset of the file into its
// third argument (fewer at the end): a table that lies past the bytes given is
// read through it and judged too, so that only the parts the checks need are
// ever read; without it such a table is not judged.
using MoreBytes = std::function<bool(uint64_t offset, size_t count, std::string &into)>;
std::string DiagnoseLibraryHeader(const std::string &bytes, std::optional<uint64_t> fileSize = std::nullopt,
                                  const MoreBytes &moreBytes = nullptr);

} // namespace florrim::host

#endif // FLORRIM_HOST_MODULE_LOADER_H
