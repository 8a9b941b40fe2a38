// TagInHand and NamedValues: the answers a host gives from what it keeps.
#include "host/stores.h"

#include "host/protocol.h"
#include "host/text.h"

namespace florrim::host {

uint32_t TagInHand::AnswerName(std::string &value) const {
    value = name;
    return 0;
}

uint32_t TagInHand::AnswerParameter(std::string_view wanted, uint32_t occurrence, std::string &value) const {
    uint32_t seen = 0;
    for (const auto &[key, text] : parameters) {
        if (EqualsIgnoringCase(key, wanted) && seen++ == occurrence) {
            value = text;
            return 0;
        }
    }
    return kStatusNoValue;
}

uint32_t TagInHand::AnswerParameterAt(uint32_t index, std::string &parameterName, std::string &value) const {
    if (index >= parameters.size()) return kStatusNoValue;
    parameterName = parameters[index].first;
    value = parameters[index].second;
    return 0;
}

uint32_t TagInHand::AnswerBody(std::string &value) const {
    if (!body) return kStatusNoValue;
    value = *body;
    return 0;
}

std::optional<std::string> FindValue(const NamedValues &values, std::string_view name) {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
}

uint32_t AnswerValue(const NamedValues &values, std::string_view name, std::string &value) {
    auto found = values.find(std::string(name));
    if (found == values.end()) return kStatusNoValue;
    value = found->second;
    return 0;
}

} // namespace florrim::host
