// The confinement root on Windows, and the checks every confined Win32 call makes on the handles it opens.
//
// A path is never trusted by its text: the call opens what it names, asks the
// handle for its final path (every link and junction on the way resolved) and
// acts only when that lies under the root's own final path. Acting is done
// through the checked handle where Win32 allows it (reading, writing,
// listing, deleting, renaming, attributes); where it does not (making a
// folder or a file), the parent is checked by handle and the new entry made
// by the parent's final path, which holds no link, then checked again.
#ifndef FLORRIM_PLATFORM_WIN32_ROOT_GUARD_H
#define FLORRIM_PLATFORM_WIN32_ROOT_GUARD_H

#define FLORRIM_WIN32_REAL_FUNCTIONS
#include "platform/win32api.h"

#include <string>

namespace florrim::win32 {

// Whether a confinement root is set (FlorrimConfigurePlatform, platform/configuration.h).
bool Confined();

// The path names the root by its full path (letter case ignored).
bool IsTheRoot(LPCSTR path);

// The path names the root or a folder above it by its full path: it may be looked at, nothing more.
bool IsRootOrAbove(LPCSTR path);

enum class Place { kBeneath, kAbove, kOutside };

// Where the open handle lies: the root or under it, a folder above the root
// (the drive, the folders on the way to the root), or elsewhere (also when its
// final path cannot be had). `final`, when given, gets the final path it was
// judged by (\\?\ form, no separator at its end), so that a caller needing
// the name on disk asks for it once.
Place Locate(HANDLE handle, std::wstring *final = nullptr);
inline bool LiesBeneath(HANDLE handle) { return Locate(handle) == Place::kBeneath; }

// The handle is the root folder itself (same volume and file identity).
bool IsRootHandle(HANDLE handle);

// The volume and file identity of an open handle.
bool IdentityOf(HANDLE handle, FILE_ID_INFO &identity);

// The attributes and times an open handle has, and its size (0 for a
// folder): what a directory entry tells, read from the handle alone.
struct HandleFacts {
    FILE_BASIC_INFO basic;
    ULONGLONG size;
};
bool FactsOf(HANDLE handle, HandleFacts &facts);

// Opens the entry `name` (one piece, `length` wide characters) of the open
// folder `folder`, relative to that handle: nothing on the way can be swapped,
// so what is opened lies in that folder, and needs no check of its own. A link
// is opened as the link. `options` are the create options (directory or not,
// delete on close); every sharing is given. False with the last error set.
bool OpenInFolder(HANDLE folder, const wchar_t *name, size_t length, DWORD access, ULONG options, HANDLE &opened);

// The handle's final path in the \\?\ form that the W functions take, with no separator at its end.
bool FinalPathOf(HANDLE handle, std::wstring &path);

// ERROR_ACCESS_DENIED, FALSE.
BOOL Refused();

// Opens the entry at path for `access` with every sharing, a folder too;
// a final link or junction itself when `followLast` is false.
HANDLE OpenEntry(LPCSTR path, DWORD access, bool followLast);

// Closes a handle on every way out of a scope.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// The folder that will hold a new entry at `path`, opened and checked to
// lie beneath the root; `made` gets the entry's path by the folder's final
// path, for the W functions. False with the last error set otherwise (the
// root itself and the folders above it answer ERROR_ALREADY_EXISTS). The
// folder stays open in `parent` (closed by the caller).
bool CheckedNewEntry(LPCSTR path, HANDLE &parent, std::wstring &made);

} // namespace florrim::win32

#endif // FLORRIM_PLATFORM_WIN32_ROOT_GUARD_H
