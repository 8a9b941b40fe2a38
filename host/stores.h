// What every host keeps and answers the module from: the tag in hand, and stores of values by exact name.
//
// Both the real host and the recording host of the tests answer QTag, QTPm,
// QTPI and QTBd from a TagInHand, and form arguments, page variables (and the
// test host's preferences) from NamedValues, so the two answer alike.
#ifndef FLORRIM_HOST_STORES_H
#define FLORRIM_HOST_STORES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace florrim::host {

// The tag a request runs. Each Answer* fills its output and answers 0, or
// answers kStatusNoValue and leaves the output alone.
struct TagInHand {
    std::string name; // as written in the page
    // In the order written; a name may repeat.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::optional<std::string> body; // none for a tag without one

    uint32_t AnswerName(std::string &value) const; // QTag
    // QTPm: the occurrence-th parameter (0 first) whose name equals `wanted` ignoring ASCII case.
    uint32_t AnswerParameter(std::string_view wanted, uint32_t occurrence, std::string &value) const;
    // QTPI: the parameter at that place in the list.
    uint32_t AnswerParameterAt(uint32_t index, std::string &parameterName, std::string &value) const;
    uint32_t AnswerBody(std::string &value) const; // QTBd
};

// Values by exact name (no case folding).
using NamedValues = std::map<std::string, std::string>;

// The value stored under that name, or nothing.
std::optional<std::string> FindValue(const NamedValues &values, std::string_view name);
// The same as a callback answer: the value and 0, or kStatusNoValue.
uint32_t AnswerValue(const NamedValues &values, std::string_view name, std::string &value);

// Page variables by exact name. A listing with details sets five per entry,
// hundreds of thousands on one page, so a name is found through a table of
// hashes (open addressing) rather than by comparing names down a tree, and
// setting a variable that exists already reuses its room. A look at a slot
// far from the last one waits on memory, so a slot is one 32-bit word (see
// Slot below), and names that differ only in their last number, as those of
// one listing do, are hashed to neighbouring slots (see HashOf).
class PageVariableStore {
public:
    // visitor: the value is a visitor's (host/substitution.h); a later Set decides again.
    void Set(std::string_view name, std::string_view value, bool visitor = false);
    std::optional<std::string> Find(std::string_view name) const;
    // Whether the variable is set and its value was set as a visitor's.
    bool HoldsVisitorValue(std::string_view name) const;
    std::size_t Count() const { return entries_.size(); }
    template <typename Visit> void ForEachName(Visit visit) const {
        for (const Entry &entry : entries_)
            visit(std::string_view(entry.name));
    }

private:
    struct Entry {
        std::string name, value;
        uint32_t hash;
        bool visitor;
    };
    // 0 for a free slot. Else, with the table 2^k slots long, the low k bits
    // hold the entry's index plus one (fewer entries than slots are ever
    // kept), and the bits above them those of the entry's hash, so that a
    // slot of another name is passed over without a look at its entry.
    using Slot = uint32_t;

    // The name with its last run of digits left out chooses a block of 16
    // slots at random, together with that number divided by 16; the number's
    // last four bits choose the slot in the block. So the names list_1_size
    // to list_16_size share a block, and setting a listing's variables one
    // entry after the other comes back to the same few blocks.
    static uint32_t HashOf(std::string_view name);
    // Where the name's slot is, or the free slot where it would go; slots_ must not be empty.
    std::size_t SlotFor(std::string_view name, uint32_t hash) const;
    void Grow();

    std::vector<Slot> slots_; // a power of two in size, at most three quarters used
    uint32_t mask_ = 0;       // slots_.size() - 1
    std::vector<Entry> entries_;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_STORES_H
