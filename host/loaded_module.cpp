// Loading and initialising the process's module once, and finding its tags by name.
#include "host/loaded_module.h"

#include "host/text.h"

namespace florrim::host {

namespace {

// The session of QIni and QTrm: it accepts every registration, and answers
// nothing else (no page is being rendered).
class LifecycleSession : public HostSession {
protected:
    uint32_t OnRegisterModuleName(std::string_view) override { return 0; }
    uint32_t OnRegisterModuleVersion(std::string_view) override { return 0; }
    uint32_t OnRegisterModuleAuthor(std::string_view) override { return 0; }
    uint32_t OnRegisterVersionTracker(std::string_view) override { return 0; }
    uint32_t OnRegisterTag(std::string_view name, uint32_t) override { return name.empty() ? kStatusBadArguments : 0; }
    bool RecordsWrittenText() const override { return false; }
};

} // namespace

LoadedModule::~LoadedModule() { Unload(); }

bool LoadedModule::Load(const std::string &path, std::string *error) {
    Unload();
    if (!library_.Load(path, error)) return false;
    LifecycleSession session;
    const uint32_t result = session.Send(library_.Entry(), QUIB_SELECTOR_INITIALISE);
    if (result != 0) {
        if (error != nullptr) {
            *error = "the module \"" + path + "\" refused to initialise (it answered " + FourCCText(result) +
                     "; the host accepted every registration it was sent)";
        }
        library_.Unload();
        return false;
    }
    // One row per tag, found by its case-folded name: the first registration of a name wins, and a
    // repeat of it (in any letter case) is the same tag.
    registrations_ = session.Registrations();
    registrations_.tags.clear();
    byName_.clear();
    for (const ModuleRegistrations::Tag &tag : session.Registrations().tags) {
        if (byName_.emplace(LowerAscii(tag.name), registrations_.tags.size()).second)
            registrations_.tags.push_back(tag);
    }
    initialised_ = true;
    return true;
}

void LoadedModule::Unload() {
    if (initialised_) {
        LifecycleSession session;
        session.Send(library_.Entry(), QUIB_SELECTOR_TERMINATE);
    }
    initialised_ = false;
    registrations_ = ModuleRegistrations{};
    byName_.clear();
    library_.Unload();
}

const ModuleRegistrations::Tag *LoadedModule::FindTag(std::string_view name) const {
    // Tag names are short; folding into a small string costs less than a scan of every registration.
    auto found = byName_.find(LowerAscii(name));
    return found == byName_.end() ? nullptr : &registrations_.tags[found->second];
}

} // namespace florrim::host
