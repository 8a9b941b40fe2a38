// MakeDateTimeTag: the host's own date or time tag carrying an item's time and the page author's formatting parameters.
//
// The module never formats a date. It writes a quibDate or quibTime tag whose
// value is the item's time as 14 digits (QUIBDateTime::AsText) and passes on
// the formatting parameters the page author gave the tag in hand (format,
// html, text, gmtOffset, in any letter case), for the host to format.
#ifndef FLORRIM_TAGS_DATE_TIME_TAG_H
#define FLORRIM_TAGS_DATE_TIME_TAG_H

#include <florrim/abi.h>

#include "filesystem/item.h"
#include "foundation/string.h"

namespace florrim::tags {

// Fills tagTemplate (one of Constants().dateTagTemplate and .timeTagTemplate):
// |_value_| becomes the item's time of the given kind in the server's local
// time (the defined value 16010101000000 when it cannot be read), |_params_|
// a space, name, =, and the value in double quotes for every pass-through
// parameter, in the order the host lists the tag's parameters, a parameter
// given twice passed twice. Names and values go in exactly as the host gave
// them, unescaped. Reports nothing and does not fail on its own: a refused
// parameter request just ends the list. May raise
// QUIBObject::MemoryAllocationFailure.
QUIBString MakeDateTimeTag(const QUIBRequest &request, const QUIBFileSystemItem &item,
                           florrim::filesystem::DateKind kind, const QUIBString &tagTemplate);

} // namespace florrim::tags

#endif
