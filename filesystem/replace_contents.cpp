// ReplaceFileContents: a file's new contents written to a hidden temporary beside it, then put in its place in one step.
#include <cstdint>

#include "filesystem/file_operations.h"
#include "filesystem/folder_specification.h"
#include "filesystem/path_text.h"
#include "platform/win32api.h"

namespace {

// The temporary file: closed and removed on every way out unless it was put in place.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() {
        Close();
        if (!path_.IsEmpty() && !placed_) DeleteFileA(path_.CText());
    }

    // Makes a fresh file in the folder of prefix (the target's path up to and
    // including its last backslash). CREATE_NEW never opens or empties an
    // existing file, so a name in use is simply skipped.
    bool Make(const QUIBString &prefix) {
        // No state is shared between requests: uniqueness comes from this
        // frame's address and the heap address of the prefix's storage (both
        // differ between threads and, with address randomisation, between
        // processes), and a name taken anyway is passed over.
        const uint64_t seed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) ^
                              (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(prefix.CText())) << 20);
        for (uint32_t attempt = 0; attempt < 64; ++attempt) {
            QUIBString path;
            path.Reserve(prefix.Length() + 24);
            path.Append(prefix);
            path.Append(".~");
            path.Append(NumberToText64(seed + attempt * 0x9E3779B97F4A7C15ull, 16, 16));
            HANDLE handle = CreateFileA(path.CText(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                                        nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                path_ = path;
                handle_ = handle;
                return true;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
        }
        return false;
    }

    bool WriteAll(const QUIBString &text) {
        const char *bytes = text.CText();
        uint32_t written = 0;
        while (written < text.Length()) {
            DWORD moved = 0;
            if (!WriteFile(handle_, bytes + written, text.Length() - written, &moved, nullptr) || moved == 0) {
                return false;
            }
            written += moved;
        }
        return true;
    }

    // Without this a power loss after the replace could leave the target
    // empty or cut short on file systems that write names before data.
    bool Flush() { return FlushFileBuffers(handle_) != FALSE; }

    // A failing close may be the write that did not happen.
    bool Close() {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const bool closed = CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

    // The hidden attribute served the temporary only; the file put in place must not keep it.
    bool Unhide() { return SetFileAttributesA(path_.CText(), FILE_ATTRIBUTE_NORMAL) != FALSE; }

    bool PutInPlaceOf(const QUIBString &target) {
        // Write-through: the call answers once the new name is on disk, so a
        // reported replace survives a crash.
        placed_ = MoveFileExA(path_.CText(), target.CText(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
                  FALSE;
        return placed_;
    }

private:
    QUIBString path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool placed_ = false;
};

} // namespace

QUIBReplaceResult ReplaceFileContents(const QUIBFileSpecification &file, const QUIBString &text) {
    const QUIBString &target = file.Path();
    if (target.IsEmpty() || !florrim::path::IsPlatformPath(target)) return QUIBReplaceResult::NotCreated;

    uint32_t separator = 0;
    const bool inAFolder = florrim::path::LastSeparator(target, separator);
    if (file.Exists()) {
        // A folder is never replaced, and a read-only file is refused before
        // anything is written (the replace itself would go through on POSIX).
        if (file.IsAFolder()) return QUIBReplaceResult::NotReplaced;
        if (file.IsReadOnly()) return QUIBReplaceResult::TargetReadOnly;
    } else {
        // A path ending in a backslash names a folder, never a file to make.
        if (florrim::path::EndsWithSeparator(target)) return QUIBReplaceResult::NotCreated;
        if (inAFolder) {
            const QUIBFolderSpecification parent = file.ParentFolder();
            if (!parent.Exists() && !parent.Create()) return QUIBReplaceResult::NotCreated;
        }
    }

    Temporary temporary;
    if (!temporary.Make(inAFolder ? target.Substring(0, separator + 1) : QUIBString())) {
        return QUIBReplaceResult::NotCreated;
    }
    if (!temporary.WriteAll(text) || !temporary.Flush() || !temporary.Close() || !temporary.Unhide()) {
        return QUIBReplaceResult::NotWritten;
    }
    if (!temporary.PutInPlaceOf(target)) return QUIBReplaceResult::NotReplaced;
    return QUIBReplaceResult::Replaced;
}
