// Deleting a folder with everything in it, through the Win32 functions by path.
#include <string>
#include <vector>

#include "platform/win32api.h"

namespace {

struct Entry {
    std::string name;
    DWORD attributes;
};

bool IsDotEntry(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Removes the folder `container` (ending in a separator) and its contents.
bool DeleteFolder(const std::string &container) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((container + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        // Closed also when an allocation fails while the names are gathered.
        struct CloseSearch {
            HANDLE search;
            ~CloseSearch() { FindClose(search); }
        } close{search};
        do {
            if (!IsDotEntry(found.cFileName)) entries.push_back({found.cFileName, found.dwFileAttributes});
        } while (FindNextFileA(search, &found));
    }
    bool answer = true;
    for (const Entry &entry : entries) {
        const std::string path = container + entry.name;
        const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link goes as a link, never what it leads to.
            const BOOL removed = isFolder ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str());
            if (!removed && Exists(path)) answer = false;
        } else if (!isFolder) {
            // A read-only file stays, and the answer is false.
            if (!DeleteFileA(path.c_str()) && Exists(path)) answer = false;
        } else if (!DeleteFolder(path + "\\")) {
            answer = false;
            break;
        }
    }
    std::string folder = container;
    if (!RemoveDirectoryA(folder.c_str())) answer = false;
    return answer;
}

} // namespace

extern "C" BOOL WINAPI FlorrimDeleteTreeA(LPCSTR lpPathName) {
    if (lpPathName == nullptr || lpPathName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An allocation that fails throws the module's failure, which the tag reports.
    {
        std::string container = lpPathName;
        std::string entry = container;
        while (entry.size() > 1 && (entry.back() == '\\' || entry.back() == '/'))
            entry.pop_back();
        const DWORD own = GetFileAttributesA(entry.c_str());
        if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            if ((own & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                SetLastError(ERROR_DIRECTORY);
                return FALSE;
            }
            return RemoveDirectoryA(entry.c_str());
        }
        if (container.back() != '\\' && container.back() != '/') container += '\\';
        return DeleteFolder(container) ? TRUE : FALSE;
    }
}
