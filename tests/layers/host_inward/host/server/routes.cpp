// The server may include the host library beneath it: allowed.
#include "host/text.h"
