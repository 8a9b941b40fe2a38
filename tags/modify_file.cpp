// The quibModifyFile handler for now: does nothing; replaced by the real handler.
#include "foundation/string.h"
#include "module/tag_handlers.h"

uint32_t HandleModifyFile(const QUIBRequest &, QUIBString &) { return 0; }
