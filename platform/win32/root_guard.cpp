// In front of the Win32 functions: the confinement root refused as a target of removal and
// renaming, and opened files checked by the final path of their handles.
#define FLORRIM_WIN32_REAL_FUNCTIONS
#include "platform/win32api.h"

#include <string.h>
#include <wchar.h>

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

// The final path of an open handle, "\\?\" form, or false.
bool FinalPath(HANDLE handle, wchar_t (&final)[kPathRoom]) {
    DWORD length = GetFinalPathNameByHandleW(handle, final, kPathRoom, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kPathRoom) return false;
    while (length > 0 && final[length - 1] == L'\\') final[--length] = L'\0';
    return true;
}

struct Root {
    bool present = false;
    char path[kPathRoom] = "";
    // The root's own final path; empty when it could not be had, and then no file is let through.
    wchar_t final[kPathRoom] = L"";
    size_t finalLength = 0;

    Root() {
        char given[kPathRoom];
        DWORD length = GetEnvironmentVariableA("FLORRIM_CONFINEMENT_ROOT", given, kPathRoom);
        present = length > 0 && length < kPathRoom && FullPath(given, path);
        if (!present) return;
        HANDLE folder = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder == INVALID_HANDLE_VALUE) return;
        if (FinalPath(folder, final)) finalLength = wcslen(final);
        CloseHandle(folder);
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

// Whether an open handle leads to the root or to something under it.
bool LiesBeneath(HANDLE handle) {
    const Root &root = TheRoot();
    wchar_t final[kPathRoom];
    if (root.finalLength == 0 || !FinalPath(handle, final)) return false;
    if (_wcsnicmp(final, root.final, root.finalLength) != 0) return false;
    return final[root.finalLength] == L'\0' || final[root.finalLength] == L'\\';
}

BOOL Refused() {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

} // namespace

// Deletes the entry at `path` itself (a link as a link) through a handle whose
// final path was checked, as DeleteFileA (`folder` false) or RemoveDirectoryA
// (`folder` true) would.
BOOL DeleteByHandle(LPCSTR path, bool folder) {
    HANDLE entry = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr);
    if (entry == INVALID_HANDLE_VALUE) return FALSE;
    struct CloseEntry {
        HANDLE entry;
        ~CloseEntry() { CloseHandle(entry); }
    } close{entry};
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(entry, &information)) return FALSE;
    const bool isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !isFolder) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (!folder && isFolder) return Refused();
    if (!LiesBeneath(entry)) return Refused();
    // A read-only file, or a folder that is not empty, is refused here as the
    // plain functions refuse it.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
}

extern "C" BOOL WINAPI FlorrimRemoveDirectoryA(LPCSTR lpPathName) {
    if (!TheRoot().present) return RemoveDirectoryA(lpPathName);
    return IsTheRoot(lpPathName) ? Refused() : DeleteByHandle(lpPathName, true);
}

extern "C" BOOL WINAPI FlorrimDeleteFileA(LPCSTR lpFileName) {
    if (!TheRoot().present) return DeleteFileA(lpFileName);
    return IsTheRoot(lpFileName) ? Refused() : DeleteByHandle(lpFileName, false);
}

extern "C" BOOL WINAPI FlorrimMoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    return IsTheRoot(lpExistingFileName) || IsTheRoot(lpNewFileName) ? Refused()
                                                                     : MoveFileA(lpExistingFileName, lpNewFileName);
}

extern "C" HANDLE WINAPI FlorrimCreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                            DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    HANDLE handle = CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                                dwFlagsAndAttributes, hTemplateFile);
    if (handle == INVALID_HANDLE_VALUE || !TheRoot().present) return handle;
    const DWORD opened = GetLastError();
    if (LiesBeneath(handle)) {
        SetLastError(opened);
        return handle;
    }
    // A file this call made outside goes again, through a handle to it, never by its name.
    const bool made = dwCreationDisposition == CREATE_NEW ||
                      ((dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS) &&
                       opened != ERROR_ALREADY_EXISTS);
    if (made) {
        HANDLE removable = ReOpenFile(handle, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        if (removable != INVALID_HANDLE_VALUE) {
            FILE_DISPOSITION_INFO disposition = {TRUE};
            SetFileInformationByHandle(removable, FileDispositionInfo, &disposition, sizeof disposition);
            CloseHandle(removable);
        }
    }
    CloseHandle(handle);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

extern "C" BOOL WINAPI FlorrimMoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    return IsTheRoot(lpExistingFileName) || IsTheRoot(lpNewFileName)
               ? Refused()
               : MoveFileExA(lpExistingFileName, lpNewFileName, dwFlags);
}
