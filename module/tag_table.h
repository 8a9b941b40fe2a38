// The module's five tags as data: name, kind and handler, in the one order everything uses.
//
// Registration, dispatch, the preferences form and its saving all walk this
// table from the start, so its order is the order of each of them. The hashed
// form of each name, for comparing, is Constants().tagNames[i].
#ifndef FLORRIM_MODULE_TAG_TABLE_H
#define FLORRIM_MODULE_TAG_TABLE_H

#include <cstddef>
#include <cstdint>

#include <florrim/abi.h>

#include "services/constants.h"

class QUIBString;

namespace florrim::module {

// A tag handler: runs one tag of a page. It appends what the page gets to
// output (which the dispatcher writes whatever the result) and answers 0 or a
// tag result code. It must not let an exception escape (see GuardTag).
using TagHandler = uint32_t (*)(const QUIBRequest &request, QUIBString &output);

struct TagEntry {
    const char *name; // the tag's name, also the name of its region preference
    uint32_t tagKind; // handed to the host at registration
    TagHandler handler;
};

extern const TagEntry kTagTable[florrim::services::kTagCount];

} // namespace florrim::module

#endif
