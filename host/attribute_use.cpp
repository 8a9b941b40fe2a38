// Comparing a tag's attributes with the parameter names the module asked for.
#include "host/attribute_use.h"

#include "host/page_checks.h"
#include "host/text.h"

#include <unordered_set>

namespace florrim::host {

std::vector<std::string> UnusedAttributes(const Attributes &attributes, const std::vector<std::string> &askedNames) {
    // By lower-case name, so that a tag with many attributes and a module that
    // asks for each of them cost one pass over both, not one per pair.
    std::unordered_set<std::string> asked;
    for (const std::string &name : askedNames)
        asked.insert(LowerAscii(name));
    std::unordered_set<std::string> reported;
    std::vector<std::string> unused;
    for (const auto &attribute : attributes) {
        const std::string &name = attribute.first;
        std::string lower = LowerAscii(name);
        if (asked.count(lower) != 0) continue;
        if (!reported.insert(std::move(lower)).second) continue;
        unused.push_back(name);
    }
    return unused;
}

std::vector<std::string> MisspeltAttributes(const Attributes &attributes, const std::vector<std::string> &askedNames) {
    std::vector<std::string> missing;
    for (const std::string &asked : askedNames) {
        bool given = false;
        for (const auto &attribute : attributes)
            given = given || EqualsIgnoringCase(attribute.first, asked);
        if (!given) missing.push_back(asked);
    }
    std::vector<std::string> misspelt;
    for (std::string &unused : UnusedAttributes(attributes, askedNames)) {
        NearestName nearest(unused);
        for (const std::string &name : missing)
            nearest.Consider(name);
        if (nearest.Best()) misspelt.push_back(std::move(unused));
    }
    return misspelt;
}

std::string UnusedAttributeWarning(const std::string &attribute, const std::string &tag) {
    return "attribute " + attribute + " of <" + tag + "> was not used";
}

} // namespace florrim::host
