// florrim-host prefs: the region preferences shown as the module's form, or submitted to it whole (save) or tag by
// tag (enable, disable), and written.
#include "host/cli/subcommands.h"

#include "host/page_session.h"
#include "host/text.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <utility>

namespace florrim::host::cli {

int PrefsShow(const Common &common) {
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    uint32_t result = 0;
    std::string form = PageSession(module, preferences, nullptr).PreferencesForm(&result);
    module.Unload();
    std::fwrite(form.data(), 1, form.size(), stdout);
    std::fputs("\n", stdout);
    return result == 0 ? 0 : kExitUnusable;
}

namespace {

// The registered tag of that name in any letter case, or nothing.
std::optional<std::string> RegisteredTag(const LoadedModule &module, const std::string &name) {
    if (const ModuleRegistrations::Tag *tag = module.FindTag(name)) return tag->name;
    return std::nullopt;
}

std::string RegisteredTagList(const LoadedModule &module) {
    std::string list;
    for (const ModuleRegistrations::Tag &tag : module.Registrations().tags)
        list += (list.empty() ? "" : ", ") + tag.name;
    return list.empty() ? "(the module registered none)" : list;
}

int RefuseUnknownTag(const LoadedModule &module, const std::string &name) {
    Complain("\"" + name +
             "\" is not one of the module's tags; nothing was saved. The tags are: " + RegisteredTagList(module));
    return kExitUnusable;
}

bool StoredAsEnabled(const PreferenceStore &preferences, const std::string &tag) {
    std::optional<std::string> stored = preferences.Get(tag);
    return !stored || !PreferenceStore::Disables(*stored);
}

// Hands the whole form (every registered tag, "yes" or "no") to the module to
// store, as a browser submits the region form, and writes the file.
int SubmitForm(LoadedModule &module, PreferenceStore &preferences, const std::map<std::string, bool> &enabled,
               const Common &common) {
    std::map<std::string, std::string> form;
    for (const auto &[tag, on] : enabled)
        form[tag] = on ? "yes" : "no";
    uint32_t result = 0;
    std::string fault;
    {
        PageSession session(module, preferences, nullptr);
        session.SetFormArguments(std::move(form));
        result = session.SavePreferences();
        fault = session.TakeHostFault();
    }
    module.Unload();
    if (!fault.empty()) {
        Complain(fault + "; nothing was saved");
        return kExitUnusable;
    }
    if (result != 0) {
        Complain("the module did not save the preferences (it answered " + FourCCText(result) + "); nothing was saved");
        return kExitUnusable;
    }
    if (!SavePreferences(preferences)) return kExitUnusable;
    std::cout << "saved the preferences of region \"" << common.region << "\" in " << preferences.FilePath() << "\n";
    for (const auto &[tag, on] : enabled)
        std::cout << "  " << tag << ": " << (on ? "enabled" : "disabled") << "\n";
    return 0;
}

} // namespace

// prefs save: the fields are the form as submitted; a registered tag not named is disabled.
int PrefsSave(const Common &common, const std::vector<std::string> &fields) {
    std::vector<std::pair<std::string, std::string>> submitted;
    for (const std::string &field : fields) {
        const size_t equals = field.find('=');
        if (equals == std::string::npos || equals == 0) {
            Complain("prefs save takes TAG=WORD fields, not \"" + field + "\"; nothing was saved");
            return kExitUnusable;
        }
        submitted.emplace_back(field.substr(0, equals), field.substr(equals + 1));
    }
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    // Every field is checked before anything is handed over, so a mistake saves nothing.
    std::map<std::string, bool> enabled;
    for (const ModuleRegistrations::Tag &tag : module.Registrations().tags)
        enabled[tag.name] = false;
    std::map<std::string, std::string> seen;
    for (const auto &[name, word] : submitted) {
        std::optional<std::string> tag = RegisteredTag(module, name);
        if (!tag) return RefuseUnknownTag(module, name);
        std::optional<bool> on = PreferenceStore::ParseSwitchWord(word);
        if (!on) {
            Complain("\"" + word + "\" for " + *tag +
                     " is not a yes/no word (yes/no, on/off, true/false, 1/0, in any letter case); nothing was saved");
            return kExitUnusable;
        }
        if (auto earlier = seen.find(*tag);
            earlier != seen.end() && *PreferenceStore::ParseSwitchWord(earlier->second) != *on) {
            Complain(*tag + " is given twice, as \"" + earlier->second + "\" and as \"" + word +
                     "\"; nothing was saved");
            return kExitUnusable;
        }
        seen[*tag] = word;
        enabled[*tag] = *on;
    }
    return SubmitForm(module, preferences, enabled, common);
}

// prefs enable / prefs disable: only the named tags change; the others are submitted as they are.
int PrefsSwitch(const Common &common, const std::vector<std::string> &names, bool on) {
    if (names.empty()) {
        Complain(std::string("prefs ") + (on ? "enable" : "disable") + " needs the names of the tags to change");
        return kExitUnusable;
    }
    PreferenceStore preferences;
    if (!LoadPreferences(common, preferences)) return kExitUnusable;
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    std::map<std::string, bool> enabled;
    for (const ModuleRegistrations::Tag &tag : module.Registrations().tags)
        enabled[tag.name] = StoredAsEnabled(preferences, tag.name);
    for (const std::string &name : names) {
        std::optional<std::string> tag = RegisteredTag(module, name);
        if (!tag) return RefuseUnknownTag(module, name);
        enabled[*tag] = on;
    }
    return SubmitForm(module, preferences, enabled, common);
}

} // namespace florrim::host::cli
