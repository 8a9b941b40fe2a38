// The host's own tags: the table, and what the scanners and the checker ask of it.
#include "host/host_tags.h"

#include "host/text.h"

namespace florrim::host {

namespace {

constexpr TagPlace kEverywhere = TagPlace::Page | TagPlace::ModuleBody | TagPlace::FileInfoOutput;
constexpr TagPlace kPageAndBody = TagPlace::Page | TagPlace::ModuleBody;

// The date and time tags are formatted wherever they stand, also in what quibGetFileInfo wrote; quibVar
// prints in a module's body too (so a body can carry a visitor's field, escaped); the rest run only in
// the page, where what they do (a loop, an include, the page's answer) has a place to happen.
constexpr HostTag kHostTags[] = {
    {"quibVar", HostTagHandler::Var, kPageAndBody, HostTagBody::None, {{{"name"}, {"encode", "html url none"}}}},
    {"quibDate",
     HostTagHandler::Date,
     kEverywhere,
     HostTagBody::None,
     {{{"value"}, {"format"}, {"gmtOffset"}, {"html"}, {"text"}}}},
    {"quibTime",
     HostTagHandler::Time,
     kEverywhere,
     HostTagBody::None,
     {{{"value"}, {"format"}, {"gmtOffset"}, {"html"}, {"text"}}}},
    {"quibLoop", HostTagHandler::Loop, TagPlace::Page, HostTagBody::Required, {{{"count"}, {"index"}}}},
    {"quibInclude", HostTagHandler::Include, TagPlace::Page, HostTagBody::None, {{{"file", "", true}}}},
    {"quibRedirect", HostTagHandler::Redirect, TagPlace::Page, HostTagBody::None, {{{"location", "", true}}}},
    {"quibRequire", HostTagHandler::Require, TagPlace::Page, HostTagBody::Optional, {{{"fields"}}}},
};

bool TakesWord(std::string_view words, std::string_view value) {
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string_view::npos) end = words.size();
        if (EqualsIgnoringCase(words.substr(at, end - at), value)) return true;
        at = end + 1;
    }
    return false;
}

} // namespace

const HostTag *HostTagList::begin() const { return std::begin(kHostTags); }
const HostTag *HostTagList::end() const { return std::end(kHostTags); }
HostTagList HostTags() { return {}; }

const HostTag *FindHostTag(std::string_view name, TagPlace place) {
    // Every host tag starts so; most names in a page are HTML's, and stop here.
    if (name.size() < 4 || !EqualsIgnoringCase(name.substr(0, 4), "quib")) return nullptr;
    for (const HostTag &tag : kHostTags) {
        if (EqualsIgnoringCase(tag.name, name)) return (tag.places & place) != TagPlace::None ? &tag : nullptr;
    }
    return nullptr;
}

const HostTagParameter *FindHostTagParameter(const HostTag &tag, std::string_view name) {
    for (const HostTagParameter &parameter : tag.parameters) {
        if (!parameter.name.empty() && EqualsIgnoringCase(parameter.name, name)) return &parameter;
    }
    return nullptr;
}

bool IsHostTagLocation(const HostTag &tag, const std::string &attribute) {
    const HostTagParameter *parameter = FindHostTagParameter(tag, attribute);
    return parameter != nullptr && parameter->location;
}

std::optional<std::string> InvalidWordReport(const HostTag &tag, std::string_view written,
                                             const Attributes &attributes) {
    for (const auto &[name, value] : attributes) {
        const HostTagParameter *parameter = FindHostTagParameter(tag, name);
        if (parameter == nullptr || parameter->words.empty() || TakesWord(parameter->words, value)) continue;
        return name + "=" + QuotedForReport(value) + " of <" + std::string(written) +
               "> is not one of the words it takes: " + ListedWords(parameter->words);
    }
    return std::nullopt;
}

std::optional<std::string_view> WordOf(const HostTag &tag, std::string_view parameter, const Attributes &attributes) {
    const HostTagParameter *row = FindHostTagParameter(tag, parameter);
    const std::string *value = FindAttribute(attributes, parameter);
    if (row == nullptr || value == nullptr) return std::nullopt;
    size_t at = 0;
    while (at < row->words.size()) {
        size_t end = row->words.find(' ', at);
        if (end == std::string_view::npos) end = row->words.size();
        if (EqualsIgnoringCase(row->words.substr(at, end - at), *value)) return row->words.substr(at, end - at);
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace florrim::host
