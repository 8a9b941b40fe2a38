// Attributes, new folders, copies and volume sizes beneath the confinement root, each through
// a handle whose final path was checked.
#include <string.h>

#include <string>
#include <vector>

#include "platform/win32/root_guard.h"

using namespace florrim::win32;

namespace {

constexpr DWORD kCopyChunk = 256 * 1024;

// Copies the rest of `from` into `to`; false with the last error set.
bool CopyBytes(HANDLE from, HANDLE to) {
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), kCopyChunk, &got, nullptr)) return false;
        if (got == 0) return true;
        DWORD put = 0;
        if (!WriteFile(to, buffer.data(), got, &put, nullptr)) return false;
        if (put != got) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
    }
}

} // namespace

extern "C" DWORD WINAPI FlorrimGetFileAttributesA(LPCSTR lpFileName) {
    if (!Confined()) return GetFileAttributesA(lpFileName);
    // The entry itself, as the plain function answers for a link.
    HANDLE entry = OpenEntry(lpFileName, FILE_READ_ATTRIBUTES, false);
    if (entry == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    HandleCloser close{entry};
    // The folders above the root may be looked at: folders are made along a path from the drive down.
    if (Locate(entry) == Place::kOutside) {
        Refused();
        return INVALID_FILE_ATTRIBUTES;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(entry, &information)) return INVALID_FILE_ATTRIBUTES;
    SetLastError(ERROR_SUCCESS);
    return information.dwFileAttributes;
}

extern "C" BOOL WINAPI FlorrimSetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
    if (!Confined()) return SetFileAttributesA(lpFileName, dwFileAttributes);
    HANDLE entry = OpenEntry(lpFileName, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, false);
    if (entry == INVALID_HANDLE_VALUE) return FALSE;
    HandleCloser close{entry};
    if (!LiesBeneath(entry)) return Refused();
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic); // times of 0 stay as they are
    // Never 0, which would leave the attributes as they are.
    basic.FileAttributes = dwFileAttributes | FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
}

extern "C" BOOL WINAPI FlorrimCreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (!Confined()) return CreateDirectoryA(lpPathName, lpSecurityAttributes);
    HANDLE parent;
    std::wstring made;
    const bool checked = CheckedNewEntry(lpPathName, parent, made);
    HandleCloser closeParent{parent};
    if (!checked) return FALSE;
    if (!CreateDirectoryW(made.c_str(), lpSecurityAttributes)) return FALSE;
    // Made by a path that held no link a moment ago; a folder swapped in
    // since could have led it elsewhere, and then it goes again.
    HANDLE folder =
        CreateFileW(made.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return TRUE;
    HandleCloser closeFolder{folder};
    if (LiesBeneath(folder)) return TRUE;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(folder, FileDispositionInfo, &disposition, sizeof disposition);
    return Refused();
}

extern "C" BOOL WINAPI FlorrimCopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    if (!Confined()) return CopyFileA(lpExistingFileName, lpNewFileName, bFailIfExists);
    HANDLE source = CreateFileA(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (source == INVALID_HANDLE_VALUE) return FALSE;
    HandleCloser closeSource{source};
    if (!LiesBeneath(source)) return Refused();
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(source, &information)) return FALSE;

    HANDLE parent;
    std::wstring made;
    const bool checked = CheckedNewEntry(lpNewFileName, parent, made);
    HandleCloser closeParent{parent};
    if (!checked) return GetLastError() == ERROR_ALREADY_EXISTS ? Refused() : FALSE;
    const DWORD kept = information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    HANDLE target =
        CreateFileW(made.c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                    bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) return FALSE;
    HandleCloser closeTarget{target};
    // A copy that cannot be finished (or that a swapped folder led outside) leaves nothing.
    auto undo = [&](DWORD error) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(target, FileDispositionInfo, &disposition, sizeof disposition);
        SetLastError(error);
        return FALSE;
    };
    if (!LiesBeneath(target)) return undo(ERROR_ACCESS_DENIED);
    if (!CopyBytes(source, target)) return undo(GetLastError());
    // As the plain function does: the copy keeps the time of the last write and the attributes.
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic);
    basic.LastWriteTime.LowPart = information.ftLastWriteTime.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(information.ftLastWriteTime.dwHighDateTime);
    basic.FileAttributes = information.dwFileAttributes | FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(target, FileBasicInfo, &basic, sizeof basic)) return undo(GetLastError());
    return TRUE;
}

extern "C" BOOL WINAPI FlorrimGetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster,
                                                LPDWORD lpBytesPerSector, LPDWORD lpNumberOfFreeClusters,
                                                LPDWORD lpTotalNumberOfClusters) {
    if (Confined()) {
        HANDLE folder = OpenEntry(lpRootPathName, 0, true);
        if (folder == INVALID_HANDLE_VALUE) return FALSE;
        HandleCloser close{folder};
        if (!LiesBeneath(folder)) return Refused();
    }
    return GetDiskFreeSpaceA(lpRootPathName, lpSectorsPerCluster, lpBytesPerSector, lpNumberOfFreeClusters,
                             lpTotalNumberOfClusters);
}
