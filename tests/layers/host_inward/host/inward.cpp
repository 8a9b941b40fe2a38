// A host library source that reaches into the server above it: the layer check must refuse it.
#include "host/server/site_map.h"
#include "host/text.h"
