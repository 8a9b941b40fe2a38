// ReplaceFileContents: a file's new contents written to a temporary beside it, then put in its place in one step.
#include <cstdint>

#include "filesystem/file_operations.h"
#include "filesystem/folder_specification.h"
#include "filesystem/path_text.h"
#include "filesystem/sharing_wait.h"
#include "filesystem/write_all.h"
#include "platform/win32api.h"

namespace florrim::filesystem {

namespace {

// A temporary's name: ".~" and 16 hexadecimal digits, one of a fixed set of
// kTemporarySlots names. Every writer in a folder takes the first free one,
// so that what dead writers left can be found by trying those few names,
// whatever the size of the folder.
const char kTemporaryPrefix[] = ".~";
constexpr uint32_t kTemporaryDigits = 16;
// As many writers as this may replace files in one folder at the same moment.
constexpr uint32_t kTemporarySlots = 64;

// A writer holds its temporary open without sharing while it writes, so a
// temporary that can be deleted belongs to no live writer, except during
// the moment between closing it and putting it in place. Only a temporary
// left unwritten for this long is taken to be abandoned.
constexpr uint64_t kAbandonedAfterTicks = 10ull * 10000000ull; // 10 s in 100 ns ticks

uint64_t Ticks(const FILETIME &time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

QUIBString TemporaryPath(const QUIBString &prefix, uint32_t slot) {
    // Spread over the digits so that the names look like no ordinary file's.
    const uint64_t digits = (slot + 1) * 0x9E3779B97F4A7C15ull ^ 0x666C6F7272696D00ull;
    QUIBString path;
    path.Reserve(prefix.Length() + 2 + kTemporaryDigits);
    path.Append(prefix);
    path.Append(kTemporaryPrefix);
    path.Append(NumberToText64(digits, 16, kTemporaryDigits));
    return path;
}

// Removes the temporary at path when a writer that was killed or crashed
// before its replace left it there: a file, not written for a while, held by
// nobody (a live writer's open handle refuses the delete). Answers whether
// it is gone.
bool RemoveIfAbandoned(const QUIBString &path, const FILETIME &now) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path.CText(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
    if (Ticks(entry.ftLastWriteTime) + kAbandonedAfterTicks > Ticks(now)) return false;
    return DeleteFileA(path.CText()) != FALSE;
}

// Clears every temporary name of the folder that an abandoned temporary
// holds. Best effort: one that cannot be removed now is left for a later write.
void RemoveAbandonedTemporaries(const QUIBString &prefix) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (uint32_t slot = 0; slot < kTemporarySlots; ++slot) {
        const QUIBString path = TemporaryPath(prefix, slot);
        if (GetFileAttributesA(path.CText()) != INVALID_FILE_ATTRIBUTES) RemoveIfAbandoned(path, now);
    }
}

// The file a link leads to, as a path, so that write mode replaces that file
// and keeps the link, as an append writes through it. The open follows the
// link the way every open does (within the confinement root, where one is
// set). False when it leads nowhere that can be opened.
bool LinkTarget(const QUIBString &link, QUIBString &target) {
    HANDLE handle = CreateFileA(link.CText(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    char path[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof path) return false;
    // The answer is in the \\?\ form, which the file functions used here do not take.
    const char extended[] = "\\\\?\\";
    const uint32_t skip = sizeof extended - 1;
    if (length <= skip) return false;
    for (uint32_t i = 0; i < skip; ++i) {
        if (path[i] != extended[i]) return false;
    }
    // A link to a network share: the A functions cannot be trusted with its long form.
    if (path[skip] == 'U' && path[skip + 1] == 'N' && path[skip + 2] == 'C' && path[skip + 3] == '\\') return false;
    target = QUIBString(path + skip, length - skip);
    return florrim::path::IsPlatformPath(target);
}

// The temporary file: closed and removed on every way out unless it was put
// in place. Where the platform can, it has no name until it is whole, so a
// writer that dies while writing leaves nothing; it then takes a temporary
// name only for the moment before it replaces the target.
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
    // including its last backslash), under the first temporary name free
    // there. CREATE_NEW never opens or empties an existing file, so a name in
    // use is simply passed over.
    bool Make(const QUIBString &prefix) {
        if (!prefix.IsEmpty()) {
            HANDLE handle = FlorrimCreateUnnamedFileA(prefix.CText());
            if (handle != INVALID_HANDLE_VALUE) {
                handle_ = handle;
                unnamed_ = true;
                return true;
            }
            // Any refusal: the named way below reports what is wrong, if anything.
        }
        return MakeNamed(prefix);
    }

    // Makes the file under the first temporary name free in the folder of prefix.
    bool MakeNamed(const QUIBString &prefix) {
        unnamed_ = false;
        for (uint32_t slot = 0; slot < kTemporarySlots; ++slot) {
            const QUIBString path = TemporaryPath(prefix, slot);
            HANDLE handle =
                CreateFileA(path.CText(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                path_ = path;
                handle_ = handle;
                return true;
            }
            // A name someone holds is in use as much as one that exists.
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_SHARING_VIOLATION) {
                return false;
            }
        }
        return false;
    }

    bool WriteAll(const QUIBString &text) {
        return florrim::filesystem::WriteUntilDone(handle_, text.CText(), text.Length()) == text.Length();
    }

    // Without this a power loss after the replace could leave the target
    // empty or cut short on file systems that write names before data.
    bool Flush() { return FlushFileBuffers(handle_) != FALSE; }

    // An unnamed temporary, whole and flushed, takes the first temporary name
    // free in the folder of prefix, still open, so that it can be put in place.
    bool Name(const QUIBString &prefix) {
        if (!unnamed_) return true;
        for (uint32_t slot = 0; slot < kTemporarySlots; ++slot) {
            const QUIBString path = TemporaryPath(prefix, slot);
            if (FlorrimNameUnnamedFileA(handle_, path.CText())) {
                path_ = path;
                return true;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                cannotBeNamed_ = true;
                return false;
            }
        }
        return false;
    }

    // Whether Name() failed for another reason than every name being taken:
    // the file system made the unnamed file but cannot link it (no hard links,
    // or neither the right to link a descriptor nor /proc to link it through).
    bool CannotBeNamed() const { return cannotBeNamed_; }

    // A failing close may be the write that did not happen.
    bool Close() {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const bool closed = CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

    // The hidden attribute served the temporary only; the file put in place must not keep it.
    // An unnamed one was made without it.
    bool Unhide() { return unnamed_ || SetFileAttributesA(path_.CText(), FILE_ATTRIBUTE_NORMAL) != FALSE; }

    bool PutInPlaceOf(const QUIBString &target) {
        // Write-through: the call answers once the new name is on disk, so a
        // reported replace survives a crash.
        placed_ =
            MoveFileExA(path_.CText(), target.CText(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        return placed_;
    }

private:
    QUIBString path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool unnamed_ = false;
    bool cannotBeNamed_ = false;
    bool placed_ = false;
};

} // namespace

ReplaceContentsOutcome ReplaceFileContents(const QUIBFileSpecification &named, const QUIBString &text) {
    if (named.Path().IsEmpty() || !florrim::path::IsPlatformPath(named.Path()))
        return ReplaceContentsOutcome::NotCreated;

    // A link to a file: the file it leads to is replaced, the link stays. A
    // link that leads nowhere (a missing target, one outside the confinement
    // root) is refused as a file that cannot be made, and stays as it is.
    QUIBFileSpecification file(named);
    const DWORD attributes = GetFileAttributesA(named.Path().CText());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        QUIBString target;
        if (!LinkTarget(named.Path(), target)) return ReplaceContentsOutcome::NotCreated;
        file.SetPath(target);
    }
    const QUIBString &target = file.Path();

    uint32_t separator = 0;
    const bool inAFolder = florrim::path::LastSeparator(target, separator);
    const bool existed = file.Exists();
    if (existed) {
        // A folder is never replaced, and a read-only file is refused before
        // anything is written (the replace itself would go through on POSIX).
        if (file.IsAFolder()) return ReplaceContentsOutcome::NotReplaced;
        if (file.IsReadOnly()) return ReplaceContentsOutcome::TargetReadOnly;
    } else {
        // A path ending in a backslash names a folder, never a file to make.
        if (florrim::path::EndsWithSeparator(target)) return ReplaceContentsOutcome::NotCreated;
        if (inAFolder) {
            const QUIBFolderSpecification parent = file.ParentFolder();
            // Another page may be making the same folders at this moment.
            bool made = parent.Exists();
            for (int attempt = 0; !made && attempt < 3; ++attempt)
                made = parent.Create() || parent.Exists();
            if (!made) return ReplaceContentsOutcome::NotCreated;
        }
    }

    const QUIBString folder = inAFolder ? target.Substring(0, separator + 1) : QUIBString();
    RemoveAbandonedTemporaries(folder);
    Temporary temporary;
    if (!temporary.Make(folder)) return ReplaceContentsOutcome::NotCreated;
    if (!temporary.WriteAll(text) || !temporary.Flush()) return ReplaceContentsOutcome::NotWritten;
    if (!temporary.Name(folder)) {
        // No name free for it: as when no named temporary could be made.
        if (!temporary.CannotBeNamed()) return ReplaceContentsOutcome::NotCreated;
        // An unnamed file that cannot be given a name: closing it lets it go, and
        // the contents are written again to a named temporary.
        if (!temporary.Close() || !temporary.MakeNamed(folder)) return ReplaceContentsOutcome::NotCreated;
        if (!temporary.WriteAll(text) || !temporary.Flush()) return ReplaceContentsOutcome::NotWritten;
    }
    if (!temporary.Close() || !temporary.Unhide()) return ReplaceContentsOutcome::NotWritten;
    // A page appending to the file holds it for a moment; the replace waits for it.
    if (!florrim::filesystem::RetryWhileShared([&] { return temporary.PutInPlaceOf(target); })) {
        // Where there was no file, the last step is the one that makes it.
        return existed ? ReplaceContentsOutcome::NotReplaced : ReplaceContentsOutcome::NotCreated;
    }
    return ReplaceContentsOutcome::Replaced;
}

} // namespace florrim::filesystem
