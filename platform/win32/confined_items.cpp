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
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic)) return INVALID_FILE_ATTRIBUTES;
    SetLastError(ERROR_SUCCESS);
    return basic.FileAttributes;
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
    // Shared as the plain function shares: reading, writing and deleting for
    // the source, reading and writing for the target.
    HANDLE source =
        CreateFileA(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (source == INVALID_HANDLE_VALUE) return FALSE;
    HandleCloser closeSource{source};
    if (!LiesBeneath(source)) return Refused();
    FILE_BASIC_INFO information;
    if (!GetFileInformationByHandleEx(source, FileBasicInfo, &information, sizeof information)) return FALSE;

    HANDLE parent;
    std::wstring made;
    const bool checked = CheckedNewEntry(lpNewFileName, parent, made);
    HandleCloser closeParent{parent};
    if (!checked) return GetLastError() == ERROR_ALREADY_EXISTS ? Refused() : FALSE;
    const DWORD kept = information.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    constexpr DWORD kTargetSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE target = CreateFileW(made.c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, kTargetSharing, nullptr,
                                CREATE_NEW, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool madeNow = target != INVALID_HANDLE_VALUE;
    if (!madeNow) {
        if (bFailIfExists || GetLastError() != ERROR_FILE_EXISTS) return FALSE;
        // An existing target is written in place, as the plain function writes
        // it, so a handle that shares writing keeps its file; it is emptied
        // only once it is known to lie beneath and not to be the source.
        target = CreateFileW(made.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, kTargetSharing, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target == INVALID_HANDLE_VALUE) return FALSE;
    }
    HandleCloser closeTarget{target};
    // A new copy that cannot be finished (or that a swapped folder led outside) leaves nothing.
    auto undo = [&](DWORD error) {
        if (madeNow) {
            FILE_DISPOSITION_INFO disposition = {TRUE};
            SetFileInformationByHandle(target, FileDispositionInfo, &disposition, sizeof disposition);
        }
        SetLastError(error);
        return FALSE;
    };
    if (!LiesBeneath(target)) return undo(ERROR_ACCESS_DENIED);
    if (!madeNow) {
        FILE_ID_INFO from, to;
        if (!IdentityOf(source, from) || !IdentityOf(target, to)) return FALSE;
        if (from.VolumeSerialNumber == to.VolumeSerialNumber &&
            memcmp(from.FileId.Identifier, to.FileId.Identifier, sizeof from.FileId.Identifier) == 0) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        FILE_END_OF_FILE_INFO empty = {};
        if (!SetFileInformationByHandle(target, FileEndOfFileInfo, &empty, sizeof empty)) return FALSE;
    }
    if (!CopyBytes(source, target)) return undo(GetLastError());
    // As the plain function does: the copy keeps the time of the last write and the attributes.
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic);
    basic.LastWriteTime = information.LastWriteTime;
    basic.FileAttributes = information.FileAttributes | FILE_ATTRIBUTE_NORMAL;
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
