// Page variables in attribute values: {name} in a host or module tag's attribute replaced by the variable's value.
//
// A substitution is '{', a name, '}', where the name is made of ASCII letters,
// digits, '_', '-' and '.', and may itself hold substitutions, which are
// replaced first: with i = 3, "{posts_{i}_name}" is the value of posts_3_name.
// A brace that does not enclose such a name ("{", "{ }", "a{b c}") is kept as
// written.
//
// Where an attribute's text is written into the page as it is (format and
// text of the date and time tags, and of quibGetFileInfo which passes them on;
// quibListFolder's delimiter), a substituted value is HTML-escaped, so that a
// variable (a file's name, say) cannot put markup into the page. Everywhere
// else the value goes in as it is, since the tag reads it as data (a location,
// a variable's name, a number), and whatever writes such a value into the
// page escapes it there (quibVar does).
#ifndef FLORRIM_HOST_SUBSTITUTION_H
#define FLORRIM_HOST_SUBSTITUTION_H

#include "host/date_format.h"

#include <functional>
#include <optional>
#include <string>

namespace florrim::host {

// Answers a variable's value, or nullopt when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string &name)>;

// Replaces every substitution in text. False, with error saying which, when a
// named variable is not set; text is then unchanged.
// With escape, each value is HTML-escaped as it goes in.
bool SubstituteVariables(std::string &text, const VariableLookup &lookup, std::string &error, bool escape = false);

// Whether an attribute of this name is written into the page as it is (see above).
bool IsPageTextAttribute(const std::string &name);

// The same for every attribute value, escaping in the page-text attributes;
// names are left alone. On failure no value is changed.
bool SubstituteAttributes(Attributes &attributes, const VariableLookup &lookup, std::string &error);

} // namespace florrim::host

#endif // FLORRIM_HOST_SUBSTITUTION_H
