// Comparing a tag's attributes with the parameter names the module asked for.
#include "host/attribute_use.h"

#include "host/page_checks.h"
#include "host/text.h"

#include <unordered_set>

namespace florrim::host {

namespace {

// Pairs compared one by one at most: a tag of a few attributes costs no set.
constexpr size_t kFewPairs = 64;

bool SameNameBefore(const Attributes &attributes, size_t end, const std::string &name) {
    for (size_t i = 0; i < end; ++i) {
        if (EqualsIgnoringCase(attributes[i].first, name)) return true;
    }
    return false;
}

} // namespace

std::vector<std::string> UnusedAttributes(const Attributes &attributes, const std::vector<std::string> &askedNames) {
    std::vector<std::string> unused;
    const size_t count = attributes.size();
    if (count * (count + askedNames.size()) <= kFewPairs) {
        for (size_t i = 0; i < count; ++i) {
            const std::string &name = attributes[i].first;
            bool wasAsked = false;
            for (const std::string &asked : askedNames)
                wasAsked = wasAsked || EqualsIgnoringCase(asked, name);
            // An attribute given twice is reported once, at its first place.
            if (!wasAsked && !SameNameBefore(attributes, i, name)) unused.push_back(name);
        }
        return unused;
    }
    // By lower-case name, so that a tag with many attributes and a module that
    // asks for each of them cost one pass over both, not one per pair.
    std::unordered_set<std::string> asked;
    for (const std::string &name : askedNames)
        asked.insert(LowerAscii(name));
    std::unordered_set<std::string> reported;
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
