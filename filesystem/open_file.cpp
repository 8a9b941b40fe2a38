// QUIBOpenFile and OpenFile: the open modes, reading and writing at 64-bit positions, line endings.
#include "filesystem/open_file.h"

#include "filesystem/path_text.h"
#include "filesystem/sharing_wait.h"
#include "filesystem/write_all.h"
#include "platform/win32api.h"

using florrim::filesystem::OpenMode;

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

} // namespace

QUIBOpenFile::QUIBOpenFile(const QUIBFileSpecification &file) : file_(file), handle_(INVALID_HANDLE_VALUE) {}

QUIBOpenFile::~QUIBOpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

std::unique_ptr<QUIBOpenFile> florrim::filesystem::OpenFile(const QUIBFileSpecification &file, OpenMode mode) {
    DWORD access = 0;
    DWORD sharing = 0;
    switch (mode) {
    case OpenMode::ReadShared:
        access = GENERIC_READ;
        sharing = FILE_SHARE_READ;
        break;
    case OpenMode::WriteExclusive: access = GENERIC_WRITE; break;
    case OpenMode::ReadWriteExclusive: access = GENERIC_READ | GENERIC_WRITE; break;
    case OpenMode::AllAccessExclusive: access = MAXIMUM_ALLOWED; break;
    }
    std::unique_ptr<QUIBOpenFile> open(new QUIBOpenFile(file));
    const QUIBString path = file.ContainerPath();
    if (path.IsEmpty() || !florrim::path::IsPlatformPath(path)) return nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Another page appending to or replacing the same file holds it only for
    // a moment; wait for it rather than fail.
    const bool opened = florrim::filesystem::RetryWhileShared([&] {
        handle = CreateFileA(path.CText(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    if (!opened) return nullptr;
    open->handle_ = handle;
    return open;
}

uint64_t QUIBOpenFile::Size() const {
    uint64_t size = 0;
    return ReadSize(size) ? size : 0;
}

bool QUIBOpenFile::ReadSize(uint64_t &size) const {
    DWORD high = 0;
    // All bits set in the low part is also a valid size; only the error code tells.
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

bool QUIBOpenFile::Seek(uint64_t position) {
    // Whatever moves the platform's pointer leaves it unknown until a read says where it is.
    positioned_ = false;
    // The platform's positions are signed 64-bit.
    if (position > 0x7FFFFFFFFFFFFFFFull) return false;
    LONG high = static_cast<LONG>(static_cast<uint32_t>(position >> 32));
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(handle_, static_cast<LONG>(static_cast<uint32_t>(position)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    return ((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low) == position;
}

uint32_t QUIBOpenFile::ReadAt(uint64_t position, uint32_t count, void *buffer) {
    // Reads one after the other need no seek: the platform is already there.
    if (!positioned_ || position != position_) {
        position_ = position;
        positioned_ = Seek(position);
        if (!positioned_) return 0;
    }
    DWORD moved = 0;
    if (!ReadFile(handle_, buffer, count, &moved, nullptr)) {
        positioned_ = false;
        return 0;
    }
    position_ += moved;
    return moved;
}

uint32_t QUIBOpenFile::WriteAt(uint64_t position, uint32_t count, const void *bytes) {
    positioned_ = false;
    position_ = position;
    if (!Seek(position)) return 0;
    const uint32_t written = florrim::filesystem::WriteUntilDone(handle_, static_cast<const char *>(bytes), count);
    position_ += written;
    return written;
}

uint32_t QUIBOpenFile::Write(uint32_t count, const void *bytes) { return WriteAt(position_, count, bytes); }

bool QUIBOpenFile::WriteText(const QUIBString &text) { return Write(text.Length(), text.CText()) == text.Length(); }

QUIBString QUIBOpenFile::LineOf(const QUIBString &text) {
    const uint32_t length = text.Length();
    if (length >= 2 && text.CharAt(length - 2) == '\r' && text.CharAt(length - 1) == '\n') return text;
    uint32_t start = 0;
    while (start < length && IsLineEnd(text.CharAt(start)))
        ++start;
    uint32_t end = length;
    while (end > start && IsLineEnd(text.CharAt(end - 1)))
        --end;
    QUIBString line;
    line.Reserve(end - start + 2);
    line.Append(text.CText() + start, end - start);
    line.Append("\r\n", 2);
    return line;
}

bool QUIBOpenFile::WriteLine(const QUIBString &text) { return WriteText(LineOf(text)); }

bool QUIBOpenFile::AppendText(const QUIBString &text) { return AppendWhole(text); }

bool QUIBOpenFile::AppendLine(const QUIBString &text) { return AppendWhole(LineOf(text)); }

bool QUIBOpenFile::AppendWhole(const QUIBString &bytes) {
    // An unknown size must not turn an append into a write over the start.
    // Where the file ends now, to cut a failed append back to. The bytes go to
    // the end as it is when they are written: on a file system shared between
    // machines the end known here may be behind the server's.
    uint64_t end = 0;
    if (!ReadSize(end)) return false;
    positioned_ = false;
    if (florrim::filesystem::AppendUntilDone(handle_, bytes.CText(), bytes.Length()) == bytes.Length()) {
        position_ = end + bytes.Length();
        return true;
    }
    // Part of it may have reached the file (a full disk, a size limit): cut
    // it off, so that a failed append leaves the file as it was.
    const DWORD error = GetLastError();
    if (Seek(end)) SetEndOfFile(handle_);
    position_ = end;
    // The caller learns why the append failed, not how the cut went.
    SetLastError(error);
    return false;
}
