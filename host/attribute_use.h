// Which attributes of a module tag the module never asked for: the typos of a page.
//
// A tag's attribute counts as used when the module asked for a parameter of
// that name (QTPm) or was given it by place (QTPI), the names compared
// ignoring ASCII case as the host answers QTPm. A misspelt attribute
// (fileLoction) is never asked for, so the tag runs as if it were not there;
// the host warns about it instead of letting it pass in silence.
#ifndef FLORRIM_HOST_ATTRIBUTE_USE_H
#define FLORRIM_HOST_ATTRIBUTE_USE_H

#include "host/date_format.h"

#include <string>
#include <vector>

namespace florrim::host {

// The names of the attributes, as written and in the order written, that no
// asked name matches; a name written twice is given once.
std::vector<std::string> UnusedAttributes(const Attributes &attributes, const std::vector<std::string> &askedNames);

// For a tag that failed, which may have stopped before it asked for the rest
// of its attributes: only the unused ones whose names are near a name the
// module asked for and was not given (fileLoction when fileLocation is
// missing), which are the reason it failed rather than unread.
std::vector<std::string> MisspeltAttributes(const Attributes &attributes, const std::vector<std::string> &askedNames);

// "attribute fileLoction of <quibIncludeFile> was not used"
std::string UnusedAttributeWarning(const std::string &attribute, const std::string &tag);

} // namespace florrim::host

#endif // FLORRIM_HOST_ATTRIBUTE_USE_H
