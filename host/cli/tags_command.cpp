// florrim-host tags: the module's tags as it registered them, or one tag's reference.
#include "host/cli/subcommands.h"

#include "host/tag_reference.h"
#include "host/text.h"

#include <cstddef>
#include <iostream>

namespace florrim::host::cli {

namespace {

// Prints either a table of the tags the module registered or the reference of one tag, pairing the
// module's registrations with the reference table built into the host. The module is loaded only
// long enough to copy its tag list. FindReference then joins the two by name, ignoring ASCII case,
// and answers null for a tag the table lacks, which both uses must handle. A name that leads to no
// reference text ends in a complaint and kExitUnusable.
const TagReferenceEntry *FindReference(const std::string &name) {
    for (std::size_t i = 0; i < kTagReferenceCount; ++i) {
        if (EqualsIgnoringCase(kTagReference[i].name, name)) return &kTagReference[i];
    }
    return nullptr;
}

} // namespace

int Tags(const Common &common, const std::string &name) {
    LoadedModule module;
    if (!StartModule(common, module)) return kExitUnusable;
    // Copied before Unload, so that the rest of the command needs nothing from the loaded module.
    const std::vector<ModuleRegistrations::Tag> tags = module.Registrations().tags;
    module.Unload();
    if (name.empty()) {
        for (const ModuleRegistrations::Tag &tag : tags) {
            const TagReferenceEntry *reference = FindReference(tag.name);
            std::string line = tag.name;
            // Pads the name to 22 columns: "quibListFolder" has 14 characters and gets 8 spaces. A
            // name of 22 or more still gets one, so it never runs into the kind.
            line.append(line.size() < 22 ? 22 - line.size() : 1, ' ');
            line += tag.kind == QUIB_TAG_KIND_CONTAINER ? "container  " : "empty      ";
            line += reference != nullptr ? reference->summary : "(no reference built in)";
            std::cout << line << "\n";
        }
        std::cout << "\n\"florrim-host tags NAME\" prints a tag's reference; the host's own tags (quibVar, quibDate,\n"
                     "quibTime, quibLoop) are described in florrim-host(1) and docs/host.md.\n";
        return 0;
    }
    for (const ModuleRegistrations::Tag &tag : tags) {
        if (!EqualsIgnoringCase(tag.name, name)) continue;
        if (const TagReferenceEntry *reference = FindReference(tag.name)) {
            std::cout << reference->text;
            return 0;
        }
        Complain("the module registers <" + tag.name + "> but this florrim-host has no reference for it");
        return kExitUnusable;
    }
    // Reached only when the module registers no such tag, so a module tag of the same name would
    // win.
    for (const char *own : {"quibVar", "quibDate", "quibTime", "quibLoop"}) {
        if (!EqualsIgnoringCase(own, name)) continue;
        Complain(std::string("<") + own +
                 "> is florrim-host's own tag, not the module's: florrim-host(1) and "
                 "docs/host.md describe it");
        return kExitUnusable;
    }
    std::string known;
    for (const ModuleRegistrations::Tag &tag : tags)
        known += (known.empty() ? "" : ", ") + tag.name;
    Complain("the module has no tag named \"" + name + "\"; its tags are: " + known);
    return kExitUnusable;
}

} // namespace florrim::host::cli
