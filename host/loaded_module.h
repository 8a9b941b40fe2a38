// The module of a process: loaded, checked and initialised once, shared read-only by every page.
//
// The module's own model is one initialisation, then any number of requests
// (from any thread, one record each), then one termination. LoadedModule
// keeps that model: Load() checks the library, loads it and sends QIni once,
// keeping what the module registered; every page session then sends its tag
// requests through Entry(); Unload() (or the destructor) sends QTrm and
// unloads. After Load() nothing here changes until Unload(), so any number of
// threads may read it at once without a lock.
#ifndef FLORRIM_HOST_LOADED_MODULE_H
#define FLORRIM_HOST_LOADED_MODULE_H

#include "host/module_loader.h"
#include "host/protocol.h"

#include <florrim/abi.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace florrim::host {

class LoadedModule {
public:
    LoadedModule() = default;
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    ~LoadedModule();

    // Loads the library at path and initialises it; false, with one sentence
    // naming the module and the fault, when either fails (nothing stays loaded).
    bool Load(const std::string &path, std::string *error);
    // Terminates the module and unloads it; no page may be running.
    void Unload();

    bool IsLoaded() const { return initialised_; }
    QUIBEntry Entry() const { return library_.Entry(); }
    const std::string &Path() const { return library_.Path(); }
    // What the module registered, one row per tag name (compared ignoring ASCII case).
    const ModuleRegistrations &Registrations() const { return registrations_; }

    // The registered tag of that name in any ASCII letter case, or null.
    const ModuleRegistrations::Tag *FindTag(std::string_view name) const;

private:
    ModuleLibrary library_;
    ModuleRegistrations registrations_;
    // Lower-cased names to their index in registrations_.tags.
    std::unordered_map<std::string, size_t> byName_;
    bool initialised_ = false;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_LOADED_MODULE_H
