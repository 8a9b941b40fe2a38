// The tag table: the five tags in registration, dispatch and form order.
#include "module/tag_table.h"

#include "services/constants.h"
#include "tags/tag_handlers.h"

using florrim::services::kTagCount;
using florrim::services::kTagNames;

namespace florrim::module {

// kTagNames: quibGetFileInfo, quibIncludeFile, quibModifyFile, quibModifyFileSystem, quibListFolder.
// Only quibModifyFile reads a body, so only it is registered as a container.
const TagEntry kTagTable[kTagCount] = {
    {kTagNames[0], QUIB_TAG_KIND_EMPTY, HandleGetFileInfo},
    {kTagNames[1], QUIB_TAG_KIND_EMPTY, HandleIncludeFile},
    {kTagNames[2], QUIB_TAG_KIND_CONTAINER, HandleModifyFile},
    {kTagNames[3], QUIB_TAG_KIND_EMPTY, HandleModifyFileSystem},
    {kTagNames[4], QUIB_TAG_KIND_EMPTY, HandleListFolder},
};

} // namespace florrim::module
