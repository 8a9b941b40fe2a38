// FindFirstFileA, FindNextFileA and FindClose beneath the confinement root: a folder is listed
// through a handle to it whose final path was checked, a single name looked up through a
// handle to the entry itself.
#include <string.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/root_guard.h"

using namespace florrim::win32;

namespace {

// Answers the three search calls itself while Confined() holds, and hands them to the system
// otherwise. A last piece with '*' or '?' opens its folder, and NextEntry then walks the entries
// buffer by buffer until one matches; any other last piece goes to FindOne. Either way the
// caller's handle is the address of a Search, recorded in a set once the first result is ready.
// The next and close calls look in that set first, and a handle not found there goes to the
// system.
constexpr DWORD kListingBuffer = 64 * 1024;

// A listing of ours; FindNextFileA and FindClose tell it from the system's by this set.
struct Search {
    // Stays invalid in a search for a single name, which is how FlorrimFindNextFileA knows that
    // nothing follows.
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring pattern; // "*" matches everything
    std::vector<BYTE> buffer;
    DWORD next = 0;       // offset of the next entry in buffer
    bool filled = false;  // buffer holds entries not yet given
    bool started = false; // the folder has been read from its start
};

// Guards the set, not the searches in it: calls on one search handle must not overlap, since
// NextEntry changes the Search without a lock.
std::mutex searchesMutex;
std::set<HANDLE> searches;

bool IsOurs(HANDLE handle) {
    std::lock_guard<std::mutex> guard(searchesMutex);
    return searches.count(handle) != 0;
}

wchar_t Upper(wchar_t c) {
    wchar_t text[2] = {c, 0};
    CharUpperBuffW(text, 1);
    return text[0];
}

// '*' and '?' as FindFirstFile takes them, letter case ignored.
bool Matches(const wchar_t *name, size_t nameLength, const wchar_t *pattern, size_t patternLength) {
    // starP is the last '*' met and starN the place in the name where its run ends for now. On a
    // mismatch the run grows by one character and matching resumes after the star. "*ab" against
    // "aab": the first 'a' fits, 'b' fails on the second, the run becomes "a", and "ab" then fits.
    // Going back to the last star is enough, as a longer run for an earlier one would gain
    // nothing.
    size_t n = 0, p = 0, starP = static_cast<size_t>(-1), starN = 0;
    while (n < nameLength) {
        if (p < patternLength && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (p < patternLength && (pattern[p] == L'?' || Upper(pattern[p]) == Upper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != static_cast<size_t>(-1)) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run; anything else left needs a character the name no
    // longer has.
    while (p < patternLength && pattern[p] == L'*')
        ++p;
    return p == patternLength;
}

FILETIME TimeOf(const LARGE_INTEGER &ticks) {
    FILETIME time;
    time.dwLowDateTime = ticks.LowPart;
    time.dwHighDateTime = static_cast<DWORD>(ticks.HighPart);
    return time;
}

bool Narrow(const wchar_t *wide, int length, char *out, int room) {
    // WideCharToMultiByte treats a length of zero as an error, so an empty name is answered here.
    if (length == 0) {
        out[0] = '\0';
        return true;
    }
    // With an explicit length no NUL is written, so one byte of the room is held back for it. Text
    // that does not fit makes the call fail rather than be cut short.
    const int written = WideCharToMultiByte(CP_ACP, 0, wide, length, out, room - 1, nullptr, nullptr);
    if (written <= 0) return false;
    out[written] = '\0';
    return true;
}

// The next entry of the listing that matches, or false with ERROR_NO_MORE_FILES (or the error met).
bool NextEntry(Search &search, WIN32_FIND_DATAA &data) {
    for (;;) {
        if (!search.filled) {
            // The restart class begins the listing at its start, and the other goes on where the
            // last read of this handle ended. The end of the folder shows as a failed read, whose
            // error is left for the caller.
            const FILE_INFO_BY_HANDLE_CLASS kind =
                search.started ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
            if (!GetFileInformationByHandleEx(search.folder, kind, search.buffer.data(),
                                              static_cast<DWORD>(search.buffer.size()))) {
                return false;
            }
            search.started = true;
            search.filled = true;
            search.next = 0;
        }
        const auto *entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(search.buffer.data() + search.next);
        // The position moves on before the entry is judged, so each `continue` below reaches the
        // following one. After the last entry of a buffer only the flag changes: the bytes stay in
        // place for the copying below, and the next pass or call refills them.
        if (entry->NextEntryOffset == 0) {
            search.filled = false;
        } else {
            search.next += entry->NextEntryOffset;
        }
        // The length is in bytes and the name has no NUL: 10 bytes are 5 characters.
        const size_t nameLength = entry->FileNameLength / sizeof(wchar_t);
        const bool all = search.pattern.size() == 1 && search.pattern[0] == L'*';
        if (!all && !Matches(entry->FileName, nameLength, search.pattern.c_str(), search.pattern.size())) continue;
        memset(&data, 0, sizeof data);
        data.dwFileAttributes = entry->FileAttributes;
        data.ftCreationTime = TimeOf(entry->CreationTime);
        data.ftLastAccessTime = TimeOf(entry->LastAccessTime);
        data.ftLastWriteTime = TimeOf(entry->LastWriteTime);
        data.nFileSizeHigh = static_cast<DWORD>(entry->EndOfFile.HighPart);
        data.nFileSizeLow = entry->EndOfFile.LowPart;
        // For a reparse point the directory entry keeps its tag where the extended attributes' size would be.
        if ((entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) data.dwReserved0 = entry->EaSize;
        // A name that cannot be converted into 259 bytes and a NUL is passed over, and the listing
        // goes on.
        if (!Narrow(entry->FileName, static_cast<int>(nameLength), data.cFileName, MAX_PATH)) continue;
        Narrow(entry->ShortName, entry->ShortNameLength / sizeof(wchar_t), data.cAlternateFileName, 14);
        return true;
    }
}

// Frees a search that is not in the set: either it was never put there or FlorrimFindClose has
// just taken it out.
void CloseSearch(Search *search) {
    if (search->folder != INVALID_HANDLE_VALUE) CloseHandle(search->folder);
    delete search;
}

// One name without wildcards: the entry itself (a link as a link), opened and
// checked once; its facts are read from that handle, and its name on disk from
// the final path the check read.
HANDLE FindOne(const std::string &path, WIN32_FIND_DATAA &data) {
    HANDLE entry = OpenEntry(path.c_str(), FILE_READ_ATTRIBUTES, false);
    if (entry == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HandleCloser close{entry};
    std::wstring final;
    if (Locate(entry, &final) != Place::kBeneath) {
        Refused();
        return INVALID_HANDLE_VALUE;
    }
    HandleFacts facts;
    if (!FactsOf(entry, facts)) return INVALID_HANDLE_VALUE;
    memset(&data, 0, sizeof data);
    data.dwFileAttributes = facts.basic.FileAttributes;
    data.ftCreationTime = TimeOf(facts.basic.CreationTime);
    data.ftLastAccessTime = TimeOf(facts.basic.LastAccessTime);
    data.ftLastWriteTime = TimeOf(facts.basic.LastWriteTime);
    data.nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(facts.size & 0xFFFFFFFFu);
    if ((facts.basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        if (GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag))
            data.dwReserved0 = tag.ReparseTag;
    }
    // The name as the folder keeps it, whatever letter case the path gave.
    const size_t last = final.find_last_of(L'\\');
    const std::wstring name = last == std::wstring::npos ? final : final.substr(last + 1);
    if (!Narrow(name.c_str(), static_cast<int>(name.size()), data.cFileName, MAX_PATH)) return INVALID_HANDLE_VALUE;
    // A search handle of ours that gives this one entry.
    auto *search = new Search;
    {
        std::lock_guard<std::mutex> guard(searchesMutex);
        searches.insert(search);
    }
    return search;
}

} // namespace

extern "C" HANDLE WINAPI FlorrimFindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (!Confined()) return FindFirstFileA(lpFileName, lpFindFileData);
    if (lpFileName == nullptr || lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = lpFileName;
    const size_t separator = path.find_last_of("\\/");
    const std::string last = separator == std::string::npos ? path : path.substr(separator + 1);
    // An empty path, or one that ends in a separator, names no entry to find.
    if (last.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (last.find_first_of("*?") == std::string::npos) return FindOne(path, *lpFindFileData);

    // The separator stays on the folder: "C:\*" must open "C:\", since "C:" alone means the
    // current folder of that drive.
    std::string folderPath = separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
    HANDLE folder = OpenEntry(folderPath.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, true);
    if (folder == INVALID_HANDLE_VALUE) {
        // Tells a missing folder apart from a folder in which nothing matches, which gives
        // ERROR_FILE_NOT_FOUND below.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto *search = new Search;
    search->folder = folder;
    if (!LiesBeneath(folder)) {
        CloseSearch(search);
        Refused();
        return INVALID_HANDLE_VALUE;
    }
    // The first call measures and the second fills. If nothing can be converted, the pattern stays
    // empty and matches no entry.
    const int wide = MultiByteToWideChar(CP_ACP, 0, last.c_str(), static_cast<int>(last.size()), nullptr, 0);
    search->pattern.resize(static_cast<size_t>(wide > 0 ? wide : 0));
    if (wide > 0)
        MultiByteToWideChar(CP_ACP, 0, last.c_str(), static_cast<int>(last.size()), &search->pattern[0], wide);
    search->buffer.resize(kListingBuffer);
    if (!NextEntry(*search, *lpFindFileData)) {
        // Kept aside because closing the folder may change the last error. Running out of entries
        // on the first call means that nothing matched, hence the other code.
        const DWORD error = GetLastError();
        CloseSearch(search);
        SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
        return INVALID_HANDLE_VALUE;
    }
    {
        std::lock_guard<std::mutex> guard(searchesMutex);
        searches.insert(search);
    }
    return search;
}

extern "C" BOOL WINAPI FlorrimFindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    // The set is searched by the handle's value alone, so the cast below is reached only for a
    // handle recorded there as a Search.
    if (!IsOurs(hFindFile)) return FindNextFileA(hFindFile, lpFindFileData);
    auto *search = static_cast<Search *>(hFindFile);
    // A search for one name has nothing more.
    if (search->folder == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return NextEntry(*search, *lpFindFileData) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI FlorrimFindClose(HANDLE hFindFile) {
    {
        std::lock_guard<std::mutex> guard(searchesMutex);
        // Looking up and taking out are one step under the lock, so if two threads close the same
        // handle, only one of them goes on to delete the Search.
        if (searches.erase(hFindFile) == 0) return FindClose(hFindFile);
    }
    CloseSearch(static_cast<Search *>(hFindFile));
    return TRUE;
}
