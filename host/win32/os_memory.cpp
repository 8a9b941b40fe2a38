// The host's memory on Windows: the C library's heap for every block.
#include "host/os_memory.h"

#include <cstdlib>

namespace florrim::host::os {

void *AllocateBlock(size_t byteCount) { return std::malloc(byteCount); }

} // namespace florrim::host::os
