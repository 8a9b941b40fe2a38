// Module loading on Windows: LoadLibraryA, with Unix absolute paths mapped to drive Z: for Wine.
#include "host/os_library.h"

#include <windows.h>

namespace florrim::host::os {

LibraryFormat NativeLibraryFormat() { return LibraryFormat::PortableExecutable; }

std::string NativePath(const std::string &path) {
    // Tests and build scripts under Wine hand over Unix paths; Wine's drive Z:
    // is the Unix root.
    if (path.empty() || path[0] != '/') return path;
    std::string native = "Z:" + path;
    for (char &c : native) {
        if (c == '/') c = '\\';
    }
    return native;
}

void *OpenLibrary(const std::string &nativePath, std::string *message) {
    // No error dialog boxes: a host answers with words on its error stream.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExA(nativePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD error = GetLastError();
    SetErrorMode(oldMode);
    if (module == nullptr && message != nullptr) {
        char text[512] = {0};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      text, sizeof text, nullptr);
        while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
            text[--length] = '\0';
        }
        *message = "error " + std::to_string(error) + (length > 0 ? std::string(" (") + text + ")" : "");
    }
    return reinterpret_cast<void *>(module);
}

void *FindSymbol(void *handle, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

} // namespace florrim::host::os
