// Module loading on POSIX systems: dlopen with every symbol bound at load time, kept local.
#include "host/os_library.h"

#include <dlfcn.h>

namespace florrim::host::os {

LibraryFormat NativeLibraryFormat() { return LibraryFormat::Elf; }

std::string NativePath(const std::string &path) { return path; }

void *OpenLibrary(const std::string &nativePath, std::string *message) {
    // A bare name would make dlopen search the library path; a module is
    // always named by a path.
    std::string path = nativePath.find('/') == std::string::npos ? "./" + nativePath : nativePath;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && message != nullptr) {
        const char *why = dlerror();
        *message = why != nullptr ? why : "unknown error";
    }
    return handle;
}

void *FindSymbol(void *handle, const char *name) { return dlsym(handle, name); }

void CloseLibrary(void *handle) { dlclose(handle); }

} // namespace florrim::host::os
