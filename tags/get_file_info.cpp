// The quibGetFileInfo handler for now: does nothing; replaced by the real handler.
#include "foundation/string.h"
#include "module/tag_handlers.h"

uint32_t HandleGetFileInfo(const QUIBRequest &, QUIBString &) { return 0; }
