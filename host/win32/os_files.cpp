// The host's file work on Windows (and under Wine, where drive Z: is the Unix root).
#include "host/os_files.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace florrim::host::os {

namespace {

std::string LastErrorText() {
    DWORD error = GetLastError();
    char text[512] = {0};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
        text[--length] = '\0';
    }
    return "error " + std::to_string(error) + (length > 0 ? std::string(" (") + text + ")" : "");
}

} // namespace

char PathSeparator() { return '\\'; }
bool CaseInsensitivePaths() { return true; }

std::optional<std::string> NameInOtherCase(const std::string &, const std::string &) { return std::nullopt; }

bool IsAbsolutePath(const std::string &p) {
    if (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) return true;
    return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

std::string CurrentFolder() {
    char buffer[MAX_PATH * 4];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) return "C:\\";
    return std::string(buffer, length);
}

EntryKind InspectEntry(const std::string &nativePath) {
    DWORD attributes = GetFileAttributesA(nativePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    return EntryKind::Other;
}

FileContents ReadRegularFile(const std::string &nativePath, uint64_t maxBytes) {
    FileContents contents;
    // A reserved device name (CON, AUX, COM1 ... in any folder, with any
    // extension) names the device itself, and opening a serial port can wait
    // for ever; the full path shows it as "\\.\NAME" without opening anything.
    char full[MAX_PATH * 4];
    const DWORD fullLength = GetFullPathNameA(nativePath.c_str(), sizeof full, full, nullptr);
    if (fullLength > 4 && fullLength < sizeof full && std::string(full, 4) == "\\\\.\\") {
        contents.status = FileContents::Status::NotRegular;
        contents.why = "a device";
        return contents;
    }
    DWORD attributes = GetFileAttributesA(nativePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        contents.status = FileContents::Status::Folder;
        return contents;
    }
    HANDLE file = CreateFileA(nativePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        contents.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                              ? FileContents::Status::Missing
                              : FileContents::Status::Unreadable;
        contents.why = LastErrorText();
        return contents;
    }
    // A device name (CON, NUL, COM1 ...) or a pipe opens as a handle of another
    // type; only a file on a disk is read.
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        contents.status = FileContents::Status::NotRegular;
        contents.why = type == FILE_TYPE_CHAR   ? "a character device"
                       : type == FILE_TYPE_PIPE ? "a pipe"
                                                : "not a regular file";
        CloseHandle(file);
        return contents;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        contents.why = LastErrorText();
        CloseHandle(file);
        return contents;
    }
    contents.size = static_cast<uint64_t>(size.QuadPart);
    const uint64_t wanted = contents.size < maxBytes ? contents.size : maxBytes;
    if (wanted > contents.bytes.max_size()) {
        contents.why = "it is larger than this host can hold in memory";
        CloseHandle(file);
        return contents;
    }
    contents.bytes.reserve(static_cast<size_t>(wanted));
    char buffer[65536];
    while (contents.bytes.size() < maxBytes) {
        const uint64_t room = maxBytes - contents.bytes.size();
        const DWORD chunk = room < sizeof buffer ? static_cast<DWORD>(room) : static_cast<DWORD>(sizeof buffer);
        DWORD got = 0;
        if (!ReadFile(file, buffer, chunk, &got, nullptr)) {
            contents.why = LastErrorText();
            contents.bytes.clear();
            CloseHandle(file);
            return contents;
        }
        if (got == 0) break;
        contents.bytes.append(buffer, got);
    }
    if (contents.bytes.size() > contents.size) contents.size = contents.bytes.size();
    CloseHandle(file);
    contents.status = FileContents::Status::Ok;
    return contents;
}

// Windows has no signal for a file-size limit: a write beyond a quota fails.
void ReportFileSizeLimitAsError() {}

std::optional<std::string> RealPath(const std::string &nativePath) {
    // The final path of an open handle has every link and junction resolved;
    // Wine answers it from the Unix file the handle refers to.
    HANDLE handle = CreateFileA(nativePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    char buffer[MAX_PATH * 4];
    DWORD length = GetFinalPathNameByHandleA(handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof buffer) return std::nullopt;
    std::string path(buffer, length);
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

std::string ModulePath(const std::string &nativePath) { return nativePath; }

bool RenameOver(const std::string &from, const std::string &to, std::string *error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (error != nullptr) *error = LastErrorText();
    return false;
}

bool MakeFolders(const std::string &nativePath, std::string *error) {
    size_t at = 0;
    // Skip the drive or share: nothing above it can be made.
    if (nativePath.size() >= 3 && nativePath[1] == ':') at = 3;
    while (at <= nativePath.size()) {
        size_t next = nativePath.find_first_of("\\/", at);
        if (next == std::string::npos) next = nativePath.size();
        std::string partial = nativePath.substr(0, next);
        if (!partial.empty() && !CreateDirectoryA(partial.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            if (error != nullptr) *error = partial + ": " + LastErrorText();
            return false;
        }
        at = next + 1;
    }
    DWORD attributes = GetFileAttributesA(nativePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (error != nullptr) *error = nativePath + ": not a folder";
        return false;
    }
    return true;
}

std::string ExecutableFolder() {
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return CurrentFolder();
    std::string path(buffer, length);
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? CurrentFolder() : path.substr(0, slash);
}

std::string ModuleFileName() { return "florrim.dll"; }

std::string DefaultStateFolder() {
    if (const char *local = std::getenv("LOCALAPPDATA"); local != nullptr && local[0] != '\0') {
        return std::string(local) + "\\Florrim";
    }
    return CurrentFolder() + "\\.florrim-state";
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(GetCurrentProcessId()); }

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace florrim::host::os

namespace florrim::host::os {

std::optional<FileStamp> StampOf(const std::string &nativePath) {
    FileStamp stamp;
    // The handle's file index tells a replaced file from the old one, which
    // size and time alone may not; the open shares everything, so a save in
    // progress elsewhere is never held up.
    HANDLE file =
        CreateFileA(nativePath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return stamp;
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const BOOL known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!known) return std::nullopt;
    stamp.exists = true;
    stamp.device = information.dwVolumeSerialNumber;
    stamp.file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    stamp.size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    const uint64_t written = (static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                             information.ftLastWriteTime.dwLowDateTime;
    stamp.modifiedSeconds = static_cast<int64_t>(written / 10000000);
    stamp.modifiedNanoseconds = static_cast<int64_t>(written % 10000000) * 100;
    return stamp;
}

} // namespace florrim::host::os

namespace florrim::host::os {

bool ReadFileRange(const std::string &nativePath, uint64_t offset, size_t count, std::string &into) {
    HANDLE file = CreateFileA(nativePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    into.assign(count, '\0');
    size_t have = 0;
    while (have < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + have);
        at.OffsetHigh = static_cast<DWORD>((offset + have) >> 32);
        DWORD got = 0;
        if (!ReadFile(file, &into[have], static_cast<DWORD>(count - have), &got, &at) || got == 0) break;
        have += got;
    }
    CloseHandle(file);
    into.resize(have);
    return true;
}

} // namespace florrim::host::os
