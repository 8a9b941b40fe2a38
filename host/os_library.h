// The operating-system half of module loading; host/posix/ or host/win32/ implements it.
#ifndef FLORRIM_HOST_OS_LIBRARY_H
#define FLORRIM_HOST_OS_LIBRARY_H

#include <string>

namespace florrim::host::os {

enum class LibraryFormat { Elf, PortableExecutable };

// The library format of this build.
LibraryFormat NativeLibraryFormat();

// A path as the system loader and file functions want it (Windows: a Unix
// absolute path becomes a path on drive Z:, which Wine maps to /).
std::string NativePath(const std::string &path);

// Loads a library; null and the loader's own message on failure.
void *OpenLibrary(const std::string &nativePath, std::string *message);
void *FindSymbol(void *handle, const char *name);
void CloseLibrary(void *handle);

} // namespace florrim::host::os

#endif // FLORRIM_HOST_OS_LIBRARY_H
