// Page variables in attribute values: {name} in a host or module tag's attribute replaced by the variable's value.
//
// A substitution is '{', a name, '}', where the name is made of ASCII letters,
// digits, '_', '-' and '.', and may itself hold substitutions, which are
// replaced first: with i = 3, "{posts_{i}_name}" is the value of posts_3_name.
// The name may be followed by ":path" ("{url.doc:path}", see below). A brace
// that does not enclose such a name ("{", "{ }", "a{b c}", "{a:b}") is kept as
// written.
//
// Where an attribute's text is written into the page as it is (format and
// text of the date and time tags, and of quibGetFileInfo which passes them on;
// quibListFolder's delimiter), a substituted value is HTML-escaped, so that a
// variable (a file's name, say) cannot put markup into the page. Everywhere
// else the value goes in as it is, since the tag reads it as data (a location,
// a variable's name, a number), and whatever writes such a value into the
// page escapes it there (quibVar does).
//
// A visitor's value (a request's url.NAME and form.NAME, and what the module
// set while running a tag that took one; see TagRunner::IsVisitorVariable)
// chooses no more than the author meant in a location attribute (fileLocation,
// itemLocation, targetLocation, folderLocation, in any letter case). Written
// as {name} it must be one name: not empty, no '/', '\', ':' or control byte,
// not "." or "..", not a device name. Without this, "/docs/{url.doc}" asked
// for with doc=../config.txt would read outside /docs, and
// "/drafts/{url.d}" with d=.. would delete every draft's folder. Written as
// {name:path} it may be a path of such names joined by '/', not beginning
// with '/', so the result stays beneath the folder the attribute's own text
// names. A value that breaks the rule fails the tag before it runs. A
// substitution whose name was built from a visitor's value ({a_{url.n}}) is
// the visitor's too. Other attributes, and the site's own variables (a
// listing's, a loop's index), are not checked.
#ifndef FLORRIM_HOST_SUBSTITUTION_H
#define FLORRIM_HOST_SUBSTITUTION_H

#include "host/date_format.h"

#include <functional>
#include <optional>
#include <string>

namespace florrim::host {

// Answers a variable's value, or nullopt when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string &name)>;
// Whether a variable holds a visitor's value.
using VisitorCheck = std::function<bool(const std::string &name)>;

// Why the substitutions of a tag failed, for the tag's report (plain text).
struct SubstitutionError {
    std::string message;
    std::string suggestion;
};

// Replaces every substitution in text. False, with error saying which, when a
// named variable is not set; text is then unchanged.
// With escape, each value is HTML-escaped as it goes in.
bool SubstituteVariables(std::string &text, const VariableLookup &lookup, std::string &error, bool escape = false);

// Whether an attribute of this name is written into the page as it is (see above).
bool IsPageTextAttribute(const std::string &name);
// Whether an attribute of this name is a location, where a visitor's value is checked (see above).
bool IsLocationAttribute(const std::string &name);

// The same for every attribute value, escaping in the page-text attributes
// and checking visitors' values in the location attributes; names are left
// alone. On failure no value is changed. tookVisitorValue, when given, is set
// to whether any attribute took a visitor's value. isLocation, when given,
// says which attributes are locations in place of IsLocationAttribute (a host
// tag's own, host/host_tags.h).
bool SubstituteAttributes(Attributes &attributes, const VariableLookup &lookup, const VisitorCheck &isVisitor,
                          SubstitutionError &error, bool *tookVisitorValue = nullptr,
                          const std::function<bool(const std::string &)> &isLocation = nullptr);

} // namespace florrim::host

#endif // FLORRIM_HOST_SUBSTITUTION_H
