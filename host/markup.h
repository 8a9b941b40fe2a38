// Reading tags out of page text: names, attributes in double, single or no quotes, closing tags.
#ifndef FLORRIM_HOST_MARKUP_H
#define FLORRIM_HOST_MARKUP_H

#include "host/date_format.h"

#include <optional>
#include <string>
#include <string_view>

namespace florrim::host {

struct ParsedTag {
    std::string name;       // as written
    Attributes attributes;  // in the order written; names as written; an attribute without '=' has ""
    size_t begin = 0;       // the '<'
    size_t end = 0;         // just after the '>'
    bool closing = false;   // </name>
    bool selfClosing = false;  // <name ... />
};

// The tag whose '<' is at text[at], or nullopt when none starts there (no
// name after '<', or no '>' before the text ends; a '>' inside quotes does not
// end the tag). Names are a letter followed by letters, digits, '_' and '-'.
std::optional<ParsedTag> ParseTagAt(std::string_view text, size_t at);

// The name of a tag starting at text[at] (after '<' and an optional '/'),
// even when the tag is not complete; empty when none.
std::string TagNameAt(std::string_view text, size_t at);

// The closing tag that matches an opening tag named `name` (ignoring ASCII
// case) whose content starts at `from`: tags of the same name opened inside
// the content must be closed first. nullopt when there is none.
std::optional<ParsedTag> FindClosingTag(std::string_view text, size_t from, std::string_view name);

}  // namespace florrim::host

#endif  // FLORRIM_HOST_MARKUP_H
