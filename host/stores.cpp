// TagInHand, NamedValues and PageVariableStore: the answers a host gives from what it keeps.
#include "host/stores.h"

#include <functional>
#include <stdexcept>

#include "host/protocol.h"
#include "host/text.h"

namespace florrim::host {

uint32_t TagInHand::AnswerName(std::string &value) const {
    value = name;
    return 0;
}

// The count goes up only on a name match, because && skips seen++ otherwise. With parameters a, b,
// A and wanted "a", occurrence 1 passes over b and answers the third.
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

// A body that is present but empty still answers 0 with an empty value; only an absent one gives
// kStatusNoValue.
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

// For "list_17_size" the run is "17", the pieces are "list_" and "_size", the block takes 17 / 16
// = 1 and the slot within it is 1. A name without digits is hashed whole as the second piece, with
// number 0. Long runs wrap modulo 2^32, and "a1" and "a01" hash alike; SlotFor tells such names
// apart by comparing them.
uint32_t PageVariableStore::HashOf(std::string_view name) {
    std::size_t runEnd = name.size();
    while (runEnd > 0 && (name[runEnd - 1] < '0' || name[runEnd - 1] > '9'))
        --runEnd;
    std::size_t runStart = runEnd;
    while (runStart > 0 && name[runStart - 1] >= '0' && name[runStart - 1] <= '9')
        --runStart;
    // The pieces before and after the run, a word at a time, then the run's number.
    const auto piece = [](std::string_view bytes) {
        const std::size_t hash = std::hash<std::string_view>{}(bytes);
        // Widening to 64 bits first keeps the shift by 32 defined where size_t has only 32 bits.
        return static_cast<uint32_t>(hash ^ (static_cast<uint64_t>(hash) >> 32));
    };
    // Multiplying one piece keeps equal pieces, as in "x1x", from cancelling out in the XOR.
    const uint32_t hash = piece(name.substr(0, runStart)) * 0x9E3779B1u ^ piece(name.substr(runEnd));
    uint32_t number = 0;
    for (std::size_t i = runStart; i < runEnd; ++i)
        number = number * 10 + static_cast<uint32_t>(name[i] - '0');
    // The final mix of MurmurHash3, so that every bit of the block depends on every bit put in.
    uint32_t block = hash ^ ((number >> 4) * 0x9E3779B1u);
    block ^= block >> 16;
    block *= 0x85EBCA6Bu;
    block ^= block >> 13;
    block *= 0xC2B2AE35u;
    block ^= block >> 16;
    return (block << 4) | (number & 15u);
}

// Probes linearly, wrapping at the end. A free slot proves the name absent, since entries are
// never removed, and the loop ends because Set keeps a quarter of the slots free.
std::size_t PageVariableStore::SlotFor(std::string_view name, uint32_t hash) const {
    const uint32_t high = hash & ~mask_;
    for (uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Slot slot = slots_[i];
        if (slot == 0) return i;
        if ((slot & ~mask_) != high) continue;
        const Entry &entry = entries_[(slot & mask_) - 1];
        if (entry.hash == hash && entry.name == name) return i;
    }
}

void PageVariableStore::Grow() {
    // The slot's word holds an index below the table's size.
    if (slots_.size() >= (std::size_t(1) << 31)) throw std::length_error("too many page variables");
    std::vector<Slot> grown(slots_.empty() ? 64 : slots_.size() * 2);
    const uint32_t mask = static_cast<uint32_t>(grown.size() - 1);
    // Entries are distinct, so their kept hashes suffice to place them again, without comparing
    // names.
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        const uint32_t word = entries_[e].hash;
        uint32_t i = word & mask;
        while (grown[i] != 0)
            i = (i + 1) & mask;
        grown[i] = (word & ~mask) | static_cast<uint32_t>(e + 1);
    }
    slots_.swap(grown);
    mask_ = mask;
}

void PageVariableStore::Set(std::string_view name, std::string_view value, bool visitor) {
    // Growing comes before the slot is looked up, as it moves every slot. With 64 slots, the 49th
    // entry (196 > 192) doubles the table; the first Set makes it.
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) Grow();
    const uint32_t hash = HashOf(name);
    Slot &slot = slots_[SlotFor(name, hash)];
    if (slot != 0) {
        Entry &entry = entries_[(slot & mask_) - 1];
        entry.value.assign(value.data(), value.size());
        entry.visitor = visitor;
        return;
    }
    entries_.push_back({std::string(name), std::string(value), hash, visitor});
    // Taken after the push, the size is already the new entry's index plus one.
    slot = (hash & ~mask_) | static_cast<uint32_t>(entries_.size());
}

std::optional<std::string> PageVariableStore::Find(std::string_view name) const {
    // Before the first Set there is no slot for SlotFor to read.
    if (slots_.empty()) return std::nullopt;
    const Slot slot = slots_[SlotFor(name, HashOf(name))];
    if (slot == 0) return std::nullopt;
    return entries_[(slot & mask_) - 1].value;
}

bool PageVariableStore::HoldsVisitorValue(std::string_view name) const {
    if (slots_.empty()) return false;
    const Slot slot = slots_[SlotFor(name, HashOf(name))];
    return slot != 0 && entries_[(slot & mask_) - 1].visitor;
}

} // namespace florrim::host
