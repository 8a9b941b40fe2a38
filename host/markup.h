// Reading tags out of page text: names, attributes in double, single or no quotes, closing tags.
#ifndef FLORRIM_HOST_MARKUP_H
#define FLORRIM_HOST_MARKUP_H

#include "host/date_format.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

struct ParsedTag {
    std::string name;                // as written
    Attributes attributes;           // in the order written; names as written; an attribute without '=' has ""
    size_t begin = 0;                // the '<'
    size_t end = 0;                  // just after the '>'
    bool closing = false;            // </name>
    bool selfClosing = false;        // <name ... />
    std::vector<size_t> attributeAt; // where each attribute's name starts, in the order of attributes
};

// A slip in a tag's quotes that ParseTagAt reads past (the tag is read as
// always): for the host's warnings to the page author.
struct QuoteFlaw {
    enum class Kind {
        NeverClosed, // a quote opens a value and no quote of its kind follows: the tag is text
        RunsOn,      // a quoted value is followed by neither a space nor the tag's end
        Stray,       // a quote inside a name or an unquoted value
        Typographic, // a value written between curly quotes, which are letters to the parser
    };
    Kind kind;
    size_t at;             // the attribute's name
    std::string attribute; // as written
};

// The tag whose '<' is at text[at], or nullopt when none starts there: no
// name after '<', or the tag does not end with '>'. A '>' or '<' inside quotes
// belongs to the value; an unquoted '<' before the '>' means this tag was never
// ended (it is text, and the '<' may start the next tag), so that a tag without
// '>' never takes the rest of the page as its attributes. Names are a letter
// followed by letters, digits, '_' and '-'.
// When flaws is given, the slips in the tag's quotes are added to it (also for
// a tag that does not parse).
std::optional<ParsedTag> ParseTagAt(std::string_view text, size_t at, std::vector<QuoteFlaw> *flaws = nullptr);

// The name of a tag starting at text[at] (after '<' and an optional '/'),
// even when the tag is not complete; empty when none. A view into text.
std::string_view TagNameAt(std::string_view text, size_t at);

// The closing tag that matches an opening tag named `name` (ignoring ASCII
// case) whose content starts at `from`: tags of the same name opened inside
// the content must be closed first. Every '<' of the content counts, also one
// inside a quoted value of another tag of the name. nullopt when there is none.
std::optional<ParsedTag> FindClosingTag(std::string_view text, size_t from, std::string_view name);

// FindClosingTag for many opening tags of one text, in time linear in the
// text: the tags of each name are read once, in one pass, and paired as
// FindClosingTag would pair them. The text must outlive the matcher.
class ClosingTagMatcher {
public:
    explicit ClosingTagMatcher(std::string_view text) : text_(text) {}
    // The closing tag of the opening tag `opening` (found by ParseTagAt at its begin).
    std::optional<ParsedTag> ClosingOf(const ParsedTag &opening);

private:
    struct Span {
        size_t begin, end;
    };
    struct Pairs {
        std::map<size_t, std::optional<Span>> byOpening; // opening '<' -> its closing tag, if any
    };
    const Pairs &PairsOf(std::string_view name);

    std::string_view text_;
    std::map<std::string, Pairs> byName_; // lower-case name
};

} // namespace florrim::host

#endif // FLORRIM_HOST_MARKUP_H
