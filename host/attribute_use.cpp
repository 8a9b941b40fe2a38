// Comparing a tag's attributes with the parameter names the module asked for.
#include "host/attribute_use.h"

#include "host/text.h"

#include <algorithm>

namespace florrim::host {

std::vector<std::string> UnusedAttributes(const Attributes &attributes, const std::vector<std::string> &askedNames) {
    auto matches = [](const std::string &name) {
        return [&name](const std::string &other) { return EqualsIgnoringCase(name, other); };
    };
    std::vector<std::string> unused;
    for (const auto &attribute : attributes) {
        const std::string &name = attribute.first;
        if (std::any_of(askedNames.begin(), askedNames.end(), matches(name))) continue;
        if (std::any_of(unused.begin(), unused.end(), matches(name))) continue;
        unused.push_back(name);
    }
    return unused;
}

std::string UnusedAttributeWarning(const std::string &attribute, const std::string &tag) {
    return "attribute " + attribute + " of <" + tag + "> was not used";
}

}  // namespace florrim::host
