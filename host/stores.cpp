// TagInHand, NamedValues and PageVariableStore: the answers a host gives from what it keeps.
#include "host/stores.h"

#include <functional>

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

std::size_t PageVariableStore::SlotFor(std::string_view name, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = slots_[i];
        if (slot.index == 0 || (slot.hash == hash && entries_[slot.index - 1].name == name)) return i;
    }
}

void PageVariableStore::Grow() {
    std::vector<Slot> grown(slots_.empty() ? 64 : slots_.size() * 2);
    const std::size_t mask = grown.size() - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        std::size_t i = entries_[e].hash & mask;
        while (grown[i].index != 0)
            i = (i + 1) & mask;
        grown[i] = {entries_[e].hash, e + 1};
    }
    slots_.swap(grown);
}

void PageVariableStore::Set(std::string_view name, std::string_view value) {
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) Grow();
    const std::size_t hash = std::hash<std::string_view>{}(name);
    Slot &slot = slots_[SlotFor(name, hash)];
    if (slot.index != 0) {
        entries_[slot.index - 1].value.assign(value.data(), value.size());
        return;
    }
    entries_.push_back({std::string(name), std::string(value), hash});
    slot = {hash, entries_.size()};
}

std::optional<std::string> PageVariableStore::Find(std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    const Slot &slot = slots_[SlotFor(name, std::hash<std::string_view>{}(name))];
    if (slot.index == 0) return std::nullopt;
    return entries_[slot.index - 1].value;
}

} // namespace florrim::host
