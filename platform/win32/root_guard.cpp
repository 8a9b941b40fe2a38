// In front of the Win32 functions: the confinement root refused as a target of removal and
// renaming, opened files checked by the final path of their handles, deletes and renames
// done through those handles.
// Kept whole: each guard compares what a handle's final path or identity says with the one
// root held here, and the deletes and renames must use those same checked handles.
#include "platform/win32/root_guard.h"

#include "platform/configuration.h"

#include <string.h>
#include <wchar.h>
#include <winternl.h>

#include <string>
#include <vector>

namespace florrim::win32 {
namespace {

constexpr DWORD kPathRoom = MAX_PATH * 4;

// The full path with no separator at its end, or false.
// `name`, when asked for, gets the last piece (null for a drive's root).
bool FullPath(LPCSTR path, char (&full)[kPathRoom], char **name = nullptr) {
    if (path == nullptr || path[0] == '\0') return false;
    DWORD length = GetFullPathNameA(path, kPathRoom, full, nullptr);
    if (length == 0 || length >= kPathRoom) return false;
    while (length > 3 && (full[length - 1] == '\\' || full[length - 1] == '/'))
        full[--length] = '\0';
    if (name != nullptr) {
        char *last = strrchr(full, '\\');
        *name = last != nullptr && last[1] != '\0' ? last + 1 : nullptr;
    }
    return true;
}

// A final path for comparing: without the \\?\ (or \\?\UNC\) prefix, with no separator at its end.
std::wstring Comparable(const std::wstring &final) {
    std::wstring path = final;
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.compare(0, 4, L"\\\\?\\") == 0) {
        path = path.substr(4);
    }
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// Whether `inner` is `outer` or lies under it, letter case ignored as the file system ignores it.
bool Within(const std::wstring &inner, const std::wstring &outer) {
    if (outer.empty() || inner.size() < outer.size()) return false;
    if (CompareStringOrdinal(inner.c_str(), static_cast<int>(outer.size()), outer.c_str(),
                             static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    return inner.size() == outer.size() || inner[outer.size()] == L'\\' || outer.back() == L'\\';
}

struct Root {
    bool present = false;
    char path[kPathRoom] = "";
    // The root's own final path, comparable form; empty when it could not be had, and then nothing is let through.
    std::wstring final;
    FILE_ID_INFO identity = {};
    bool identified = false;

    // Forgets the root in force and takes `given` (null or "": none). False when it cannot be used.
    bool Set(const char *given) {
        *this = Root();
        if (given == nullptr || given[0] == '\0') return true;
        // A root that cannot be had lets nothing through, rather than nothing be confined.
        present = true;
        if (strlen(given) >= kPathRoom || !FullPath(given, path)) return false;
        HANDLE folder = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder == INVALID_HANDLE_VALUE) return false;
        HandleCloser close{folder};
        std::wstring found;
        if (FinalPathOf(folder, found)) final = Comparable(found);
        identified = IdentityOf(folder, identity);
        // The long form of the root's own path too, so that a short (8.3) spelling of it is known.
        char longer[kPathRoom];
        DWORD longLength = GetLongPathNameA(path, longer, kPathRoom);
        if (longLength > 0 && longLength < kPathRoom) FullPath(longer, path);
        return !final.empty();
    }
};

// No root until one is set (FlorrimConfigurePlatform).
Root &TheRoot() {
    static Root root;
    return root;
}

// The full path in its long form where it exists (short 8.3 pieces expanded).
bool LongFullPath(LPCSTR path, char (&full)[kPathRoom]) {
    if (!FullPath(path, full)) return false;
    char longer[kPathRoom];
    DWORD length = GetLongPathNameA(full, longer, kPathRoom);
    if (length > 0 && length < kPathRoom) return FullPath(longer, full);
    return true;
}

} // namespace

// The volume and file identity of an open handle: the one query that gives
// both (the older whole-information query also asks the volume for its serial
// number, which costs more than the rest of the lookup). Where the file
// system has no 128-bit identities, the older query answers.
bool IdentityOf(HANDLE handle, FILE_ID_INFO &identity) {
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &identity, sizeof identity)) return true;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    memset(&identity, 0, sizeof identity);
    identity.VolumeSerialNumber = information.dwVolumeSerialNumber;
    const ULONGLONG index = (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    memcpy(identity.FileId.Identifier, &index, sizeof index);
    return true;
}

bool Confined() { return TheRoot().present; }

bool IsTheRoot(LPCSTR path) {
    const Root &root = TheRoot();
    if (!root.present) return false;
    char full[kPathRoom];
    return LongFullPath(path, full) && lstrcmpiA(full, root.path) == 0;
}

bool IsRootOrAbove(LPCSTR path) {
    const Root &root = TheRoot();
    if (!root.present) return false;
    char full[kPathRoom];
    if (!LongFullPath(path, full)) return false;
    const size_t length = strlen(full);
    if (length > strlen(root.path) || _strnicmp(full, root.path, length) != 0) return false;
    return root.path[length] == '\0' || root.path[length] == '\\' || full[length - 1] == '\\';
}

bool FinalPathOf(HANDLE handle, std::wstring &path) {
    // Most paths fit the buffer on the stack; a longer one is asked for again at its length.
    wchar_t room[kPathRoom];
    DWORD length = GetFinalPathNameByHandleW(handle, room, kPathRoom, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const wchar_t *final = room;
    std::vector<wchar_t> longer;
    if (length >= kPathRoom) {
        longer.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, longer.data(), length + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length >= longer.size()) return false;
        final = longer.data();
    }
    if (length == 0) return false;
    while (length > 0 && final[length - 1] == L'\\')
        --length;
    path.assign(final, length);
    return true;
}

Place Locate(HANDLE handle, std::wstring *final) {
    const Root &root = TheRoot();
    std::wstring found;
    if (root.final.empty() || !FinalPathOf(handle, found)) return Place::kOutside;
    const std::wstring path = Comparable(found);
    if (final != nullptr) *final = found;
    if (Within(path, root.final)) return Place::kBeneath;
    if (Within(root.final, path)) return Place::kAbove;
    return Place::kOutside;
}

bool IsRootHandle(HANDLE handle) {
    const Root &root = TheRoot();
    FILE_ID_INFO identity;
    if (!root.identified || !IdentityOf(handle, identity)) return false;
    return identity.VolumeSerialNumber == root.identity.VolumeSerialNumber &&
           memcmp(identity.FileId.Identifier, root.identity.FileId.Identifier, sizeof identity.FileId.Identifier) == 0;
}

namespace {

using NtCreateFileFunction = NTSTATUS(NTAPI *)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                               PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFunction = ULONG(NTAPI *)(NTSTATUS);

// The native open, which alone takes a folder handle to open a name relative
// to; looked up once, since the module links nothing beyond kernel32.
struct NativeOpen {
    NtCreateFileFunction create = nullptr;
    StatusToErrorFunction toError = nullptr;
    NativeOpen() {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) return;
        create =
            reinterpret_cast<NtCreateFileFunction>(reinterpret_cast<void *>(GetProcAddress(ntdll, "NtCreateFile")));
        toError = reinterpret_cast<StatusToErrorFunction>(
            reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
};

const NativeOpen &Native() {
    static const NativeOpen native;
    return native;
}

} // namespace

bool FactsOf(HANDLE handle, HandleFacts &facts) {
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &facts.basic, sizeof facts.basic)) return false;
    facts.size = 0;
    if ((facts.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) return false;
    facts.size = static_cast<ULONGLONG>(standard.EndOfFile.QuadPart);
    return true;
}

bool OpenInFolder(HANDLE folder, const wchar_t *name, size_t length, DWORD access, ULONG options, HANDLE &opened) {
    opened = INVALID_HANDLE_VALUE;
    const NativeOpen &native = Native();
    // One piece only: a separator or a dot piece would lead elsewhere than the folder.
    const bool dots = (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
    if (length == 0 || dots || wmemchr(name, L'\\', length) != nullptr || wmemchr(name, L'/', length) != nullptr ||
        length * sizeof(wchar_t) > 0xFFFE) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (native.create == nullptr || native.toError == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t *>(name);
    text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE handle = nullptr;
    const NTSTATUS result = native.create(
        &handle, access | SYNCHRONIZE, &attributes, &status, nullptr, 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
        options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        SetLastError(native.toError(result));
        return false;
    }
    opened = handle;
    return true;
}

BOOL Refused() {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HANDLE OpenEntry(LPCSTR path, DWORD access, bool followLast) {
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLast ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool CheckedNewEntry(LPCSTR path, HANDLE &parent, std::wstring &made) {
    parent = INVALID_HANDLE_VALUE;
    if (IsRootOrAbove(path)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    char full[kPathRoom];
    char *name = nullptr;
    if (!FullPath(path, full, &name) || name == nullptr || name == full || name[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string nameText = name;
    name[0] = '\0';
    parent = OpenEntry(full, 0, true);
    if (parent == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::wstring folder;
    if (!LiesBeneath(parent) || !FinalPathOf(parent, folder)) return Refused();
    const int wide = MultiByteToWideChar(CP_ACP, 0, nameText.c_str(), -1, nullptr, 0);
    if (wide <= 1) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring wideName(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, nameText.c_str(), -1, &wideName[0], wide);
    wideName.resize(static_cast<size_t>(wide - 1));
    made = folder + L"\\" + wideName;
    return true;
}

} // namespace florrim::win32

using namespace florrim::win32;

extern "C" bool FlorrimConfigurePlatform(const char *confinementRoot, bool exactCase) {
    // Windows finds names in any letter case whatever is asked: exactCase is the POSIX layer's.
    return TheRoot().Set(confinementRoot);
}

extern "C" unsigned long FlorrimReadEnvironment(const char *name, char *buffer, unsigned long room) {
    // The answer is the length when the value fitted, the room it needs (its
    // zero byte counted) when it did not, and 0 when unset or empty.
    const DWORD answer = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(room));
    return answer < room ? answer : answer - 1;
}

namespace {

// Deletes the entry at `path` itself (a link as a link) through a handle whose
// final path was checked, as DeleteFileA (`folder` false) or RemoveDirectoryA
// (`folder` true) would.
BOOL DeleteByHandle(LPCSTR path, bool folder) {
    HANDLE entry = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES, false);
    if (entry == INVALID_HANDLE_VALUE) return FALSE;
    HandleCloser close{entry};
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic)) return FALSE;
    const bool isFolder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !isFolder) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (!folder && isFolder) return Refused();
    if (!LiesBeneath(entry) || IsRootHandle(entry)) return Refused();
    // A read-only file, or a folder that is not empty, is refused here as the
    // plain functions refuse it.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
}

// Renames the entry at `from` (a link as a link) through a handle checked to
// lie beneath the root, into a folder checked the same way. Across volumes,
// where MOVEFILE_COPY_ALLOWED lets it, a file is moved by the plain function.
BOOL MoveByHandle(LPCSTR from, LPCSTR to, DWORD flags) {
    if (IsTheRoot(from) || IsTheRoot(to)) return Refused();
    HANDLE entry = OpenEntry(from, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, false);
    if (entry == INVALID_HANDLE_VALUE) return FALSE;
    HandleCloser closeEntry{entry};
    if (!LiesBeneath(entry) || IsRootHandle(entry)) return Refused();
    HANDLE parent;
    std::wstring target;
    const bool checked = CheckedNewEntry(to, parent, target);
    HandleCloser closeParent{parent};
    if (!checked) return GetLastError() == ERROR_ALREADY_EXISTS ? Refused() : FALSE;
    // The NT form of the path, which the rename takes: \??\C:\... for \\?\C:\...
    const std::wstring nt = L"\\??\\" + (target.compare(0, 4, L"\\\\?\\") == 0 ? target.substr(4) : target);
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nt.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->ReplaceIfExists = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(wchar_t));
    memcpy(rename->FileName, nt.c_str(), nt.size() * sizeof(wchar_t));
    if (SetFileInformationByHandle(entry, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) return TRUE;
    if (GetLastError() != ERROR_NOT_SAME_DEVICE || (flags & MOVEFILE_COPY_ALLOWED) == 0) return FALSE;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(entry, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    closeEntry.handle = INVALID_HANDLE_VALUE;
    CloseHandle(entry);
    return MoveFileExA(from, to, flags);
}

} // namespace

extern "C" BOOL WINAPI FlorrimRemoveDirectoryA(LPCSTR lpPathName) {
    if (!Confined()) return RemoveDirectoryA(lpPathName);
    return IsTheRoot(lpPathName) ? Refused() : DeleteByHandle(lpPathName, true);
}

extern "C" BOOL WINAPI FlorrimDeleteFileA(LPCSTR lpFileName) {
    if (!Confined()) return DeleteFileA(lpFileName);
    return IsTheRoot(lpFileName) ? Refused() : DeleteByHandle(lpFileName, false);
}

extern "C" BOOL WINAPI FlorrimMoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    if (!Confined()) return MoveFileA(lpExistingFileName, lpNewFileName);
    // MoveFileA moves a file across volumes, never a folder.
    return MoveByHandle(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

extern "C" BOOL WINAPI FlorrimMoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    if (!Confined()) return MoveFileExA(lpExistingFileName, lpNewFileName, dwFlags);
    return MoveByHandle(lpExistingFileName, lpNewFileName, dwFlags);
}

extern "C" HANDLE WINAPI FlorrimCreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                            DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (!Confined()) {
        return CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                           dwFlagsAndAttributes, hTemplateFile);
    }
    if (dwCreationDisposition == OPEN_EXISTING) {
        // Opening changes nothing: the handle is checked before it is used.
        HANDLE handle = CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                    dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
        if (handle == INVALID_HANDLE_VALUE) return handle;
        const DWORD opened = GetLastError();
        if (LiesBeneath(handle)) {
            SetLastError(opened);
            return handle;
        }
        CloseHandle(handle);
        Refused();
        return INVALID_HANDLE_VALUE;
    }
    // A call that may make or empty a file: in a folder checked to lie
    // beneath, by that folder's final path, and only when an existing entry
    // of that name (a link followed) lies beneath too, so that nothing outside
    // is emptied or made.
    HANDLE parent;
    std::wstring made;
    const bool checked = CheckedNewEntry(lpFileName, parent, made);
    HandleCloser closeParent{parent};
    if (!checked) {
        if (GetLastError() == ERROR_ALREADY_EXISTS) Refused();
        return INVALID_HANDLE_VALUE;
    }
    HANDLE existing = CreateFileW(made.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const bool beneath = LiesBeneath(existing);
        CloseHandle(existing);
        if (!beneath) {
            Refused();
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE handle = CreateFileW(made.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                                dwFlagsAndAttributes, hTemplateFile);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    const DWORD opened = GetLastError();
    if (LiesBeneath(handle)) {
        SetLastError(opened);
        return handle;
    }
    // Only a folder swapped in since the check leads here. A file this call
    // made goes again: the entry by that name is deleted only when it is
    // still the very file made.
    const bool madeNow = dwCreationDisposition == CREATE_NEW ||
                         ((dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS) &&
                          opened != ERROR_ALREADY_EXISTS);
    BY_HANDLE_FILE_INFORMATION mine;
    const bool identified = madeNow && GetFileInformationByHandle(handle, &mine);
    CloseHandle(handle);
    if (identified) {
        HANDLE again = CreateFileW(made.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (again != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION found;
            if (GetFileInformationByHandle(again, &found) && found.dwVolumeSerialNumber == mine.dwVolumeSerialNumber &&
                found.nFileIndexHigh == mine.nFileIndexHigh && found.nFileIndexLow == mine.nFileIndexLow) {
                FILE_DISPOSITION_INFO disposition = {TRUE};
                SetFileInformationByHandle(again, FileDispositionInfo, &disposition, sizeof disposition);
            }
            CloseHandle(again);
        }
    }
    Refused();
    return INVALID_HANDLE_VALUE;
}
