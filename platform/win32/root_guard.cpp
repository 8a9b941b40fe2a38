// The confinement root refused as a target of removal and renaming, in front of the Win32 functions.
#define FLORRIM_WIN32_REAL_FUNCTIONS
#include "platform/win32api.h"

#include <string.h>

namespace {

constexpr DWORD kPathRoom = MAX_PATH * 4;

// The full path with no separator at its end, or false.
bool FullPath(LPCSTR path, char (&full)[kPathRoom]) {
    if (path == nullptr || path[0] == '\0') return false;
    DWORD length = GetFullPathNameA(path, kPathRoom, full, nullptr);
    if (length == 0 || length >= kPathRoom) return false;
    while (length > 3 && (full[length - 1] == '\\' || full[length - 1] == '/')) full[--length] = '\0';
    return true;
}

struct Root {
    bool present = false;
    char path[kPathRoom] = "";

    Root() {
        char given[kPathRoom];
        DWORD length = GetEnvironmentVariableA("FLORRIM_CONFINEMENT_ROOT", given, kPathRoom);
        present = length > 0 && length < kPathRoom && FullPath(given, path);
    }
};

const Root &TheRoot() {
    static const Root root;
    return root;
}

bool IsTheRoot(LPCSTR path) {
    const Root &root = TheRoot();
    if (!root.present) return false;
    char full[kPathRoom];
    return FullPath(path, full) && lstrcmpiA(full, root.path) == 0;
}

BOOL Refused() {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

} // namespace

extern "C" BOOL WINAPI FlorrimRemoveDirectoryA(LPCSTR lpPathName) {
    return IsTheRoot(lpPathName) ? Refused() : RemoveDirectoryA(lpPathName);
}

extern "C" BOOL WINAPI FlorrimDeleteFileA(LPCSTR lpFileName) {
    return IsTheRoot(lpFileName) ? Refused() : DeleteFileA(lpFileName);
}

extern "C" BOOL WINAPI FlorrimMoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    return IsTheRoot(lpExistingFileName) || IsTheRoot(lpNewFileName) ? Refused()
                                                                     : MoveFileA(lpExistingFileName, lpNewFileName);
}

extern "C" BOOL WINAPI FlorrimMoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    return IsTheRoot(lpExistingFileName) || IsTheRoot(lpNewFileName)
               ? Refused()
               : MoveFileExA(lpExistingFileName, lpNewFileName, dwFlags);
}
