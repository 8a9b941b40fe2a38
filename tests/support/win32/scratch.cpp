// Scratch folders and file helpers on Windows, through the Win32 functions themselves.
#include "tests/support/scratch.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

namespace florrim::test {
namespace {

// Makes a scratch folder below the temporary folder, or on another volume when asked, and removes
// the whole tree in the destructor. The free functions set up and inspect files with direct Win32
// calls. Those that record a failure do it through Failed, which keeps the reason in this one
// string, shared by the whole process. Success does not clear it, so LastHelperError means
// something only right after a helper has failed.
std::string lastError;

// Reads the last error itself, so it must run before any clean-up call such as CloseHandle. The
// constant false lets a caller report and return in one statement.
bool Failed(const std::string &what, const std::string &path) {
    lastError = what + " " + path + ": error " + std::to_string(GetLastError());
    return false;
}

// Removes everything below `folder`. A link (a reparse point) is removed as
// itself and never entered; read-only entries lose the attribute first.
bool EmptyFolder(const std::string &folder) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
    // No match at all counts as already empty; any other error means the folder could not be
    // listed.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // A failed entry only clears this flag and the loop goes on, so that as much as possible is
    // removed.
    bool ok = true;
    do {
        std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = folder + "\\" + name;
        DWORD attributes = data.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !EmptyFolder(path)) ok = false;
            if (!RemoveDirectoryA(path.c_str())) ok = false;
        } else if (!DeleteFileA(path.c_str())) {
            ok = false;
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return ok;
}

std::string TemporaryBase() {
    char buffer[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    // When the buffer is too small, GetTempPathA returns the size it needs, which is then above
    // MAX_PATH.
    if (length == 0 || length > MAX_PATH) return "C:\\";
    std::string base(buffer, length);
    // The long form, so that paths compare equal to what listings give back.
    char full[MAX_PATH + 1];
    DWORD fullLength = GetLongPathNameA(base.c_str(), full, sizeof full);
    // If there is no long form to be had, the path stays as GetTempPathA gave it.
    if (fullLength > 0 && fullLength <= MAX_PATH) base.assign(full, fullLength);
    // The callers add their own separator before a name.
    while (!base.empty() && base.back() == '\\')
        base.pop_back();
    return base;
}

// The volume a folder lives on, to tell two file systems apart.
bool VolumeOf(const std::string &folder, DWORD *serial) {
    // No access rights are needed to query a handle, and FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileA open a folder.
    HANDLE handle = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool ok = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (ok) *serial = information.dwVolumeSerialNumber;
    return ok;
}

} // namespace

// path_ is filled only once the folder exists, and IsReady and the destructor both go by that.
// Every other way out leaves it empty with the reason in whyNotReady_. Only kDefault turns this
// into a test failure; for kOtherFileSystem the test is expected to ask IsReady and skip.
ScratchFolder::ScratchFolder(Place place) {
    std::string base = TemporaryBase();
    if (place == Place::kOtherFileSystem) {
        DWORD defaultVolume = 0;
        if (!VolumeOf(base, &defaultVolume)) {
            whyNotReady_ = "the volume of " + base + " cannot be told";
            return;
        }
        std::string found;
        // Under Wine, Z: is the Unix root and \dev\shm a memory file system.
        for (const char *candidate : {"Z:\\dev\\shm", "D:\\", "E:\\"}) {
            DWORD volume = 0;
            DWORD attributes = GetFileAttributesA(candidate);
            // A drive letter that exists may still lead to the volume of the temporary folder, so
            // the serial numbers are compared as well.
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                VolumeOf(candidate, &volume) && volume != defaultVolume) {
                found = candidate;
                break;
            }
        }
        if (found.empty()) {
            whyNotReady_ = "no volume other than the one holding " + base;
            return;
        }
        base = found;
        // Turns "D:\" into "D:", because the name built below brings its own separator.
        while (!base.empty() && base.back() == '\\')
            base.pop_back();
    }
    // Shared by all scratch folders of the process and never reset, so process 4120 makes
    // florrim-4120-0, then florrim-4120-1. A folder left behind by an earlier process with the
    // same id only costs another attempt.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate =
            base + "\\florrim-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // Only a taken name is worth another number; a missing base or a refused access would fail
        // the same way each time.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    whyNotReady_ = "cannot make a folder in " + base + ": error " + std::to_string(GetLastError());
    if (place == Place::kDefault) ADD_FAILURE() << whyNotReady_;
}

// RemoveDirectoryA takes only an empty folder, so the contents go first. Anything that cannot be
// removed fails the running test, which makes a file still held open by the tested code show up.
ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    if (!EmptyFolder(path_) || !RemoveDirectoryA(path_.c_str())) {
        ADD_FAILURE() << "could not remove the scratch folder " << path_ << ": error " << GetLastError();
    }
}

std::string NativeFromWindowsForm(const std::string &path) { return path; }

const std::string &LastHelperError() { return lastError; }

// Wine's ntdll exports wine_get_version, which the one in Windows does not have.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WriteFileBytes(const std::string &path, const std::string &bytes) {
    // CREATE_ALWAYS cuts an existing file to nothing, but it cannot open a read-only one; clear
    // that attribute with SetReadOnly first.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed("cannot create", path);
    DWORD written = 0;
    // Empty content needs no write, as the new file already has length 0. WriteFile takes a 32-bit
    // length, so 4294967301 bytes would be passed as 5; comparing the count with the full size
    // makes that a failure.
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                written == bytes.size());
    if (!ok) Failed("cannot write", path);
    CloseHandle(file);
    return ok;
}

std::optional<std::string> ReadFileBytes(const std::string &path) {
    // Sharing for writing allows reading a file that other code still has open for writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Failed("cannot open", path);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            Failed("cannot read", path);
            CloseHandle(file);
            return std::nullopt;
        }
        // A successful read of no bytes is the end of the file.
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

bool PathExists(const std::string &path) {
    WIN32_FIND_DATAA data;
    // The search looks at the directory entry and does not follow it, which is how a dangling link
    // is found. The path must hold no * or ?, since these would match as a pattern. A drive root
    // such as "C:\" cannot be searched for this way and is left to the attribute query below.
    HANDLE search = FindFirstFileA(path.c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return true;
    }
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolder(const std::string &path) {
    if (!CreateDirectoryA(path.c_str(), nullptr)) return Failed("cannot make folder", path);
    return true;
}

bool SetReadOnly(const std::string &path, bool readOnly) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Failed("cannot look at", path);
    // Only the read-only bit changes; hidden, system and other attributes are written back as they
    // were.
    attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!SetFileAttributesA(path.c_str(), attributes)) return Failed("cannot change", path);
    return true;
}

bool MakeSymbolicLink(const std::string &link, const std::string &target, bool targetIsFolder) {
    // Windows keeps file links and folder links apart, and the target need not exist yet, so the
    // caller has to say which kind it is.
    DWORD flags = targetIsFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // Without the privilege, developer mode allows links with this flag.
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        return true;
    }
    // Systems that do not know the unprivileged flag reject the call because of it, so the plain
    // form gets its own try.
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), flags)) return true;
    return Failed("cannot link", link);
}

bool SetModificationTime(const std::string &path, const LocalTime &time) {
    // The fields are not checked here; an impossible date such as month 13 makes the conversion
    // fail, and the function answers false.
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(time.year);
    local.wMonth = static_cast<WORD>(time.month);
    local.wDay = static_cast<WORD>(time.day);
    local.wHour = static_cast<WORD>(time.hour);
    local.wMinute = static_cast<WORD>(time.minute);
    local.wSecond = static_cast<WORD>(time.second);
    SYSTEMTIME universal;
    FILETIME written;
    // The zone's rules at that date, not today's offset.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) || !SystemTimeToFileTime(&universal, &written)) {
        return Failed("cannot convert the time for", path);
    }
    // FILE_WRITE_ATTRIBUTES is all that SetFileTime needs, and the backup flag allows a folder as
    // well as a file.
    HANDLE file =
        CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed("cannot open", path);
    // The two null arguments leave the creation and last-access times alone.
    bool ok = SetFileTime(file, nullptr, nullptr, &written);
    if (!ok) Failed("cannot set the time of", path);
    CloseHandle(file);
    return ok;
}

bool MakeSparseFile(const std::string &path, std::uint64_t size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed("cannot create", path);
    DWORD returned = 0;
    // Best effort: without it the file system still fills the file lazily.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    // Moving the position does not change the file; SetEndOfFile then sets the length to that
    // position. The 64-bit offset is what makes sizes such as 5000000000 possible.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    if (!ok) Failed("cannot extend", path);
    CloseHandle(file);
    return ok;
}

} // namespace florrim::test
