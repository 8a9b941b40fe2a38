// A file-system source that reaches up into the tags: the layer check must refuse it.
#include "filesystem/item.h"
#include "tags/tag_handlers.h"
