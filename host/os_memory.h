// The operating-system half of the host's memory for the module; host/posix/ or host/win32/ implements it.
#ifndef FLORRIM_HOST_OS_MEMORY_H
#define FLORRIM_HOST_OS_MEMORY_H

#include <cstddef>

namespace florrim::host::os {

// A block of at least byteCount bytes (byteCount > 0) that std::free releases,
// or null. Large blocks are made so that first touching them is cheap (on
// Linux: aligned to and advised for transparent huge pages); a module puts a
// whole included file in one such block.
void *AllocateBlock(size_t byteCount);

} // namespace florrim::host::os

#endif // FLORRIM_HOST_OS_MEMORY_H
