// The quibModifyFileSystem handler for now: does nothing; delete this file when the real one lands in filesystem/.
#include "foundation/string.h"
#include "module/tag_handlers.h"

uint32_t HandleModifyFileSystem(const QUIBRequest &, QUIBString &) { return 0; }
