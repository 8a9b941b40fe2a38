// The host's own tags: one table of their names, handlers, places, bodies and parameters, read by every scanner.
//
// A tag is the host's when its name (in any ASCII letter case) is in the
// table and the table allows it where it stands; anywhere else it is text,
// for the module or the browser. The page processor dispatches on the
// handler, the checker (host/site_check.h) and the unknown-tag warning read
// the names, and an opt-in parameter's report lists the words the row gives.
// A new host tag is one row here and one case in the processor's dispatch
// (the compiler warns about an enumerator without one).
#ifndef FLORRIM_HOST_HOST_TAGS_H
#define FLORRIM_HOST_HOST_TAGS_H

#include "host/date_format.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace florrim::host {

// Which of the processor's host-tag handlers runs the tag.
enum class HostTagHandler { Date, Time, Var, Loop, Include, Redirect, Require };

// Where in a page a tag stands.
enum class TagPlace : unsigned {
    None = 0,
    Page = 1,           // the page's own text, a loop's body, an included page
    ModuleBody = 2,     // a module container's body, before the module receives it
    FileInfoOutput = 4, // what quibGetFileInfo wrote, read again for its dates
};
constexpr TagPlace operator|(TagPlace a, TagPlace b) {
    return static_cast<TagPlace>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr TagPlace operator&(TagPlace a, TagPlace b) {
    return static_cast<TagPlace>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}

// Whether the tag takes the text up to its closing tag as its body.
enum class HostTagBody {
    None,     // a single tag
    Required, // a container: without its closing tag it does not run
    Optional, // a body when its closing tag follows, none without (or written <name ... />)
};

struct HostTagParameter {
    std::string_view name = {};  // empty: no parameter (the row's list ends)
    std::string_view words = {}; // the accepted words, separated by spaces; empty: any value
    // A location: a visitor's value may stand in it only as one name, as in a module tag's location.
    bool location = false;
};

struct HostTag {
    std::string_view name; // as documented
    HostTagHandler handler;
    TagPlace places;
    HostTagBody body;
    std::array<HostTagParameter, 6> parameters;
};

// Every host tag, in the order a nearest-name search considers them.
struct HostTagList {
    const HostTag *begin() const;
    const HostTag *end() const;
};
HostTagList HostTags();

// The host tag of that name (any ASCII letter case) when it is the host's in that place; null otherwise.
const HostTag *FindHostTag(std::string_view name, TagPlace place);

// The row's parameter of that name (any ASCII letter case), or null.
const HostTagParameter *FindHostTagParameter(const HostTag &tag, std::string_view name);

// Whether the attribute is one of the tag's locations.
bool IsHostTagLocation(const HostTag &tag, const std::string &attribute);

// For each parameter of the tag that takes only some words: the first
// attribute whose value is none of them (ignoring ASCII case), as
//   encode="URL2" of <quibVar> is not one of the words it takes: url, html, none
// nullopt when every value is accepted.
std::optional<std::string> InvalidWordReport(const HostTag &tag, std::string_view written,
                                             const Attributes &attributes);

// The word of the parameter as the row lists it, or nullopt when the
// attribute is absent (or not one of the words; see InvalidWordReport).
std::optional<std::string_view> WordOf(const HostTag &tag, std::string_view parameter, const Attributes &attributes);

} // namespace florrim::host

#endif // FLORRIM_HOST_HOST_TAGS_H
