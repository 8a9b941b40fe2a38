// Deleting a folder with everything in it: by path through the Win32 functions, or beneath the
// confinement root through one checked handle per folder.
#include <string.h>

#include <string>
#include <vector>

#include "platform/win32/root_guard.h"

using namespace florrim::win32;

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

struct Listed {
    std::wstring name;
    DWORD attributes;
};

// Every entry of the open folder but "." and "..", read through its handle. False with the last error set.
bool ListFolder(HANDLE folder, std::vector<Listed> &entries) {
    std::vector<BYTE> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            return GetLastError() == ERROR_NO_MORE_FILES;
        }
        kind = FileIdBothDirectoryInfo;
        for (DWORD at = 0;;) {
            const auto *entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + at);
            const size_t length = entry->FileNameLength / sizeof(wchar_t);
            const bool dots = (length == 1 && entry->FileName[0] == L'.') ||
                              (length == 2 && entry->FileName[0] == L'.' && entry->FileName[1] == L'.');
            if (!dots) entries.push_back({std::wstring(entry->FileName, length), entry->FileAttributes});
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// An entry that went while the folder was read is not a failure.
bool Gone() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool Dispose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes the entry `name` of the checked folder `folder`, a folder with what
// it holds. Every entry is opened relative to the handle of the folder that
// lists it, so nothing is reached outside it and nothing needs a check of its
// own. False with the last error set when something stays.
bool RemoveEntry(HANDLE folder, const Listed &entry);

// Empties the checked folder open as `folder`; false when something stays.
// As the path walk does: every file and link is tried, the first folder that
// cannot be removed ends the walk.
bool EmptyFolder(HANDLE folder) {
    std::vector<Listed> entries;
    if (!ListFolder(folder, entries)) return false;
    bool answer = true;
    DWORD error = ERROR_SUCCESS;
    for (const Listed &entry : entries) {
        if (RemoveEntry(folder, entry)) continue;
        error = GetLastError();
        answer = false;
        const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (isFolder) break;
    }
    if (!answer) SetLastError(error);
    return answer;
}

bool RemoveEntry(HANDLE folder, const Listed &entry) {
    const wchar_t *name = entry.name.c_str();
    const size_t length = entry.name.size();
    const bool link = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE opened;
    if (!link && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // A file goes when this handle closes. A read-only one, or one held
        // open without sharing deletion, is refused by the open itself.
        if (!OpenInFolder(folder, name, length, DELETE, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, opened)) {
            return Gone();
        }
        CloseHandle(opened);
        return true;
    }
    if (link) {
        // A link goes as a link, never what it leads to.
        if (!OpenInFolder(folder, name, length, DELETE | FILE_READ_ATTRIBUTES, 0, opened)) return Gone();
        HandleCloser close{opened};
        return Dispose(opened);
    }
    // A folder is emptied through a handle that lists it, then removed through
    // one that may delete it (a folder that is some process's current folder
    // is emptied, and stays, as the path walk leaves it).
    if (!OpenInFolder(folder, name, length, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE, opened)) {
        return Gone();
    }
    {
        HandleCloser close{opened};
        // The listing may be older than the entry: what the handle opened decides.
        FILE_BASIC_INFO basic;
        if (!GetFileInformationByHandleEx(opened, FileBasicInfo, &basic, sizeof basic)) return false;
        if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && !EmptyFolder(opened)) return false;
    }
    if (!OpenInFolder(folder, name, length, DELETE | FILE_READ_ATTRIBUTES, 0, opened)) return Gone();
    HandleCloser close{opened};
    return Dispose(opened);
}

// The tree at `entry` (no separator at its end) beneath the confinement root.
BOOL DeleteTreeBeneath(const std::string &entry) {
    HANDLE top = OpenEntry(entry.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, false);
    if (top == INVALID_HANDLE_VALUE) return FALSE;
    FILE_BASIC_INFO basic;
    {
        HandleCloser close{top};
        if (!LiesBeneath(top)) return Refused();
        if (!GetFileInformationByHandleEx(top, FileBasicInfo, &basic, sizeof basic)) return FALSE;
        if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            const bool emptied = EmptyFolder(top);
            // The root is emptied but stays: it is not the page's to remove.
            if (IsRootHandle(top)) return Refused();
            if (!emptied) {
                // The folder itself goes only when it is empty; it answers why it stays.
                const DWORD error = GetLastError();
                if (!FlorrimRemoveDirectoryA(entry.c_str())) return FALSE;
                SetLastError(error);
                return FALSE;
            }
        }
    }
    return FlorrimRemoveDirectoryA(entry.c_str());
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
        if (Confined()) return DeleteTreeBeneath(entry);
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
