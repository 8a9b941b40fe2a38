// Page variables in attribute values: {name} in a host or module tag's attribute replaced by the variable's value.
//
// A substitution is '{', a name, '}', where the name is made of ASCII letters,
// digits, '_', '-' and '.', and may itself hold substitutions, which are
// replaced first: with i = 3, "{posts_{i}_name}" is the value of posts_3_name.
// A brace that does not enclose such a name ("{", "{ }", "a{b c}") is kept as
// written. The value goes into the attribute as it is; whatever writes an
// attribute into the page escapes it there (quibVar does).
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
bool SubstituteVariables(std::string &text, const VariableLookup &lookup, std::string &error);

// The same for every attribute value; names are left alone. On failure no value is changed.
bool SubstituteAttributes(Attributes &attributes, const VariableLookup &lookup, std::string &error);

}  // namespace florrim::host

#endif  // FLORRIM_HOST_SUBSTITUTION_H
