// Directory searches: FindFirstFileA, FindNextFileA and FindClose.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/ascii.h"
#include "platform/posix/beneath.h"
#include "platform/posix/entries.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"
#include "platform/posix/search_errors.h"
#include "platform/posix/syscalls.h"
#include "platform/posix/wildcard.h"
#include "platform/win32api.h"

using namespace florrim::posix;

namespace florrim::posix {

static int DotRank(const char *name) {
    if (strcmp(name, ".") == 0) return 0;
    if (strcmp(name, "..") == 0) return 1;
    return 2;
}

// The order NTFS lists a folder in: the dot entries first, then by name with
// ASCII letters compared as capitals. Names equal but for case (possible here,
// not there) keep a fixed order between them.
bool ListsBefore(const char *a, const char *b) {
    // Only a name beginning with a dot can be a dot entry: most comparisons skip the ranks.
    if (a[0] == '.' || b[0] == '.') {
        int rankA = DotRank(a);
        int rankB = DotRank(b);
        if (rankA != rankB) return rankA < rankB;
    }
    for (size_t i = 0;; ++i) {
        unsigned char ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        unsigned char cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) return ca < cb;
        if (ca == '\0') break;
    }
    return strcmp(a, b) < 0;
}

namespace {

bool AddName(FindHandle *search, const char *name, unsigned char type) {
    size_t length = strlen(name) + 2;
    if (search->namesUsed + length > UINT32_MAX) return false;
    if (search->namesUsed + length > search->namesCapacity) {
        size_t capacity = std::max<size_t>(search->namesCapacity * 2, 4096);
        while (capacity < search->namesUsed + length)
            capacity *= 2;
        auto *grown = static_cast<char *>(realloc(search->names, capacity));
        if (grown == nullptr) return false;
        search->names = grown;
        search->namesCapacity = capacity;
    }
    if (search->count == search->capacity) {
        size_t capacity = std::max<size_t>(search->capacity * 2, 64);
        auto *grown = static_cast<uint32_t *>(realloc(search->order, capacity * sizeof(uint32_t)));
        if (grown == nullptr) return false;
        search->order = grown;
        search->capacity = capacity;
    }
    search->names[search->namesUsed] = static_cast<char>(type);
    memcpy(search->names + search->namesUsed + 1, name, length - 1);
    search->order[search->count++] = static_cast<uint32_t>(search->namesUsed + 1);
    search->namesUsed += length;
    return true;
}

// A name's first eight bytes as ListsBefore compares them (capitals, NUL
// padded), high byte first: keys that differ order their names, so most
// comparisons of a large folder's sort look at no name.
uint64_t SortKey(const char *name) {
    uint64_t key = 0;
    size_t i = 0;
    for (; i < 8 && name[i] != '\0'; ++i)
        key = (key << 8) | static_cast<unsigned char>(AsciiUpper(name[i]));
    return key << (8 * (8 - i));
}

struct Keyed {
    uint64_t key;
    uint32_t offset;
};

// Puts the names in listing order. A name beginning with a dot may be a dot
// entry, which goes first whatever its bytes, so it is always compared whole.
bool SortNames(FindHandle *search) {
    const char *names = search->names;
    if (search->count < 64) {
        std::sort(search->order, search->order + search->count,
                  [names](uint32_t a, uint32_t b) { return ListsBefore(names + a, names + b); });
        return true;
    }
    auto *keyed = static_cast<Keyed *>(malloc(search->count * sizeof(Keyed)));
    if (keyed == nullptr) return false;
    for (size_t i = 0; i < search->count; ++i) {
        keyed[i] = {SortKey(names + search->order[i]), search->order[i]};
    }
    std::sort(keyed, keyed + search->count, [names](const Keyed &a, const Keyed &b) {
        if (a.key != b.key && names[a.offset] != '.' && names[b.offset] != '.') return a.key < b.key;
        return ListsBefore(names + a.offset, names + b.offset);
    });
    for (size_t i = 0; i < search->count; ++i)
        search->order[i] = keyed[i].offset;
    free(keyed);
    return true;
}

void Release(FindHandle *search) {
    if (search->folder != nullptr) SystemCalls().closedir(search->folder);
    free(search->names);
    free(search->order);
    free(search);
}

// Fills `data` with the next entry that can still be looked at. Entries that
// vanished since the folder was read are passed over.
// The names-and-kinds data of an entry whose d_type says what it is; false
// when only a lookup can tell (a link, whose target decides, or DT_UNKNOWN).
bool FillFromType(unsigned char type, const char *name, WIN32_FIND_DATAA *data) {
    mode_t mode;
    switch (type) {
    case DT_DIR: mode = S_IFDIR; break;
    case DT_REG: mode = S_IFREG; break;
    case DT_FIFO: mode = S_IFIFO; break;
    case DT_CHR: mode = S_IFCHR; break;
    case DT_BLK: mode = S_IFBLK; break;
    case DT_SOCK: mode = S_IFSOCK; break;
    default: return false;
    }
    size_t length = strlen(name);
    if (length >= sizeof data->cFileName) return false; // the full lookup reports it
    memset(data, 0, sizeof *data);
    // The write bit is not known without a lookup: read-only is not reported.
    data->dwFileAttributes = AttributesFor(mode | S_IWUSR, name, false);
    memcpy(data->cFileName, name, length + 1);
    return true;
}

bool NextEntry(FindHandle *search, WIN32_FIND_DATAA *data) {
    while (search->nextEntry < search->count) {
        const char *name = search->names + search->order[search->nextEntry++];
        if (search->namesAndKinds && FillFromType(static_cast<unsigned char>(name[-1]), name, data)) return true;
        char beneath[PATH_MAX];
        if (search->confined) {
            int length = snprintf(beneath, sizeof beneath, "%s%s%s", search->folderBeneath,
                                  search->folderBeneath[0] == '\0' ? "" : "/", name);
            if (length < 0 || static_cast<size_t>(length) >= sizeof beneath) return Fail(ERROR_FILENAME_EXCED_RANGE);
        }
        if (FillFindData(dirfd(search->folder), name, name, data, search->confined ? beneath : nullptr)) {
            return true;
        }
        if (errno != ENOENT) return FailFromErrno();
    }
    return Fail(ERROR_NO_MORE_FILES);
}

HANDLE Register(FindHandle *search) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    RegisterLocked(search);
    return search;
}

} // namespace
} // namespace florrim::posix

namespace {

// The steps of starting a search. Each answers ERROR_SUCCESS or the error the
// search fails with; FindFirst alone releases the search and sets the error.

// The error of a failed call from its errno; never ERROR_SUCCESS, which would
// make the failure a search.
DWORD FailureFromErrno() {
    const DWORD error = Win32ErrorFromErrno(errno);
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// A pattern without wildcards names one entry, looked at where the path leads.
DWORD FindOneEntry(const ResolvedPath &path, Place &place, WIN32_FIND_DATAA *data) {
    // An unreachable folder answers with the errno of its failure.
    struct stat unused;
    // Beneath a root the entry is reported under its name on disk, which
    // letter case may have found for the name asked.
    auto fill = [&] {
        return FillFindData(place.folder(), place.name(), place.Confined() ? place.name() : path.Name(), data,
                            place.Confined() ? place.Relative() : nullptr);
    };
    const bool filled = place.Reachable() ? fill() || (place.FoundByCase() && fill()) : place.Lstat(&unused) == 0;
    if (filled) return ERROR_SUCCESS;
    return errno == ENOENT ? place.MissingError() : FailureFromErrno();
}

DWORD OpenSearchFolder(FindHandle *search, const ResolvedPath &path, Place &place) {
    search->confined = place.Confined();
    if (search->confined) place.FolderRelative(search->folderBeneath);
    const int folderFd = place.OpenFolder();
    if (folderFd < 0) {
        const DWORD error = SearchFolderError(path, errno);
        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    search->folder = SystemCalls().fdopendir(folderFd);
    if (search->folder != nullptr) return ERROR_SUCCESS;
    const DWORD error = FailureFromErrno();
    SystemCalls().close(folderFd);
    return error;
}

// Every name of the open folder that the pattern lists, with its d_type.
DWORD ReadMatchingNames(FindHandle *search, const ResolvedPath &path) {
    SearchPattern pattern(path.Name(), path.InDriveRoot());
    for (;;) {
        errno = 0;
        const struct dirent *entry = SystemCalls().readdir(search->folder);
        if (entry == nullptr) return errno != 0 ? Win32ErrorFromErrno(errno) : ERROR_SUCCESS;
        if (!pattern.Lists(entry->d_name)) continue;
        if (!AddName(search, entry->d_name, entry->d_type)) return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// The first entry that can still be looked at; a folder where none matches
// (or none is left) has no file to find.
DWORD FirstEntry(FindHandle *search, WIN32_FIND_DATAA *data) {
    if (NextEntry(search, data)) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error;
}

DWORD ListFolder(FindHandle *search, const ResolvedPath &path, Place &place, WIN32_FIND_DATAA *data) {
    DWORD error = OpenSearchFolder(search, path, place);
    if (error == ERROR_SUCCESS) error = ReadMatchingNames(search, path);
    if (error == ERROR_SUCCESS && !SortNames(search)) error = ERROR_NOT_ENOUGH_MEMORY;
    if (error == ERROR_SUCCESS) error = FirstEntry(search, data);
    return error;
}

HANDLE FailedSearch(DWORD error) {
    Fail(error);
    return INVALID_HANDLE_VALUE;
}

HANDLE FindFirst(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData, bool namesAndKinds) {
    if (lpFindFileData == nullptr) return FailedSearch(ERROR_INVALID_PARAMETER);
    ResolvedPath path;
    if (!ResolvePath(lpFileName, &path, Wildcards::kInLastPiece)) return INVALID_HANDLE_VALUE;
    // A search names entries of a folder; a folder path with a trailing
    // separator, the root included, names none.
    if (path.trailingSeparator || path.Name()[0] == '\0') return FailedSearch(TrailingSeparatorError(path));
    // Zeroed but for the folder path at its end, a text that starts empty: a
    // lookup of one name never fills it, and zeroing its PATH_MAX bytes was a
    // quarter of such a lookup's instructions.
    auto *search = static_cast<FindHandle *>(malloc(sizeof(FindHandle)));
    if (search == nullptr) return FailedSearch(ERROR_NOT_ENOUGH_MEMORY);
    memset(static_cast<void *>(search), 0, sizeof(FindHandle) - sizeof search->folderBeneath);
    search->folderBeneath[0] = '\0';
    search->kind = HandleKind::kFind;
    search->namesAndKinds = namesAndKinds;
    Place place;
    place.Find(path);
    const DWORD error =
        path.hasWildcards ? ListFolder(search, path, place, lpFindFileData) : FindOneEntry(path, place, lpFindFileData);
    if (error != ERROR_SUCCESS) {
        Release(search);
        return FailedSearch(error);
    }
    return Register(search);
}

} // namespace

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    return FindFirst(lpFileName, lpFindFileData, false);
}

extern "C" HANDLE WINAPI FlorrimFindFirstNamesA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    return FindFirst(lpFileName, lpFindFileData, true);
}

extern "C" BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    if (lpFindFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    auto *search = static_cast<FindHandle *>(FindRecent(hFindFile, HandleKind::kFind));
    if (search == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // A search belongs to the thread that runs it, as on Windows; the registry
    // only tells a live search from a stale address.
    return NextEntry(search, lpFindFileData);
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
    FindHandle *search;
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        search = static_cast<FindHandle *>(FindLocked(hFindFile, HandleKind::kFind));
        if (search == nullptr) return Fail(ERROR_INVALID_HANDLE);
        UnregisterLocked(search);
    }
    Release(search);
    return TRUE;
}
