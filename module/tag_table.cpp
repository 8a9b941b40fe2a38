// The tag table: the five tags in registration, dispatch and form order.
#include "module/tag_table.h"

#include "module/tag_handlers.h"

// Only quibModifyFile reads a body, so only it is registered as a container.
const QUIBTagEntry kTagTable[kTagCount] = {
    {"quibGetFileInfo", QUIB_TAG_KIND_EMPTY, HandleGetFileInfo},
    {"quibIncludeFile", QUIB_TAG_KIND_EMPTY, HandleIncludeFile},
    {"quibModifyFile", QUIB_TAG_KIND_CONTAINER, HandleModifyFile},
    {"quibModifyFileSystem", QUIB_TAG_KIND_EMPTY, HandleModifyFileSystem},
    {"quibListFolder", QUIB_TAG_KIND_EMPTY, HandleListFolder},
};
