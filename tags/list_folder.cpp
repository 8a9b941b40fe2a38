// The quibListFolder handler for now: does nothing; replaced by the real handler.
#include "foundation/string.h"
#include "module/tag_handlers.h"

uint32_t HandleListFolder(const QUIBRequest &, QUIBString &) { return 0; }
