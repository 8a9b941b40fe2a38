// Replacing copy and move, and the first free name beside an existing item.
#include "filesystem/conflict_operations.h"

#include "filesystem/file_operations.h"
#include "filesystem/path_text.h"
#include "platform/win32api.h"

namespace florrim::filesystem {

namespace {

// The folder part of a path, up to and including its last backslash; empty when there is none.
QUIBString FolderPrefix(const QUIBString &path) {
    uint32_t at = 0;
    if (!florrim::path::LastSeparator(path, at)) return QUIBString();
    return path.Substring(0, at + 1);
}

// A copied file keeps the source's read-only attribute, which would keep it from being removed.
void RemoveTemporary(const QUIBString &path) {
    SetFileAttributesA(path.CText(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.CText());
}

} // namespace

ReplaceOutcome CopyReplacingFile(const QUIBFileSpecification &source, const QUIBFileSpecification &target) {
    if (target.IsReadOnly()) return ReplaceOutcome::TargetReadOnly;
    const QUIBString prefix = FolderPrefix(target.Path());
    if (!florrim::path::IsPlatformPath(target.Path())) return ReplaceOutcome::NotCopied;
    // No state is shared between requests: the name comes from this frame's
    // address and the target text's storage, and a name in use is passed over.
    const uint64_t seed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&prefix)) ^
                          (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(target.Path().CText())) << 20);
    for (uint32_t attempt = 0; attempt < 64; ++attempt) {
        QUIBString path;
        path.Reserve(prefix.Length() + 24);
        path.Append(prefix);
        path.Append(".~");
        path.Append(NumberToText64(seed + attempt * 0x9E3779B97F4A7C15ull, 16, 16));
        QUIBFileSpecification temporary;
        temporary.SetPath(path);
        if (temporary.Exists()) continue;
        if (!CopyToFile(source, temporary)) {
            // A name taken meanwhile is passed over; any other failure is the copy's own.
            if (temporary.Exists()) continue;
            return ReplaceOutcome::NotCopied;
        }
        if (MoveFileExA(path.CText(), target.Path().CText(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ReplaceOutcome::Replaced;
        }
        RemoveTemporary(path);
        return ReplaceOutcome::NotReplaced;
    }
    return ReplaceOutcome::NotCopied;
}

ReplaceOutcome MoveReplacingFile(const QUIBFileSystemItem &item, const QUIBFileSystemItem &target) {
    if (target.IsReadOnly()) return ReplaceOutcome::TargetReadOnly;
    if (!florrim::path::IsPlatformPath(item.Path()) || !florrim::path::IsPlatformPath(target.Path())) {
        return ReplaceOutcome::NotReplaced;
    }
    return MoveFileExA(item.Path().CText(), target.Path().CText(), MOVEFILE_REPLACE_EXISTING) != FALSE
               ? ReplaceOutcome::Replaced
               : ReplaceOutcome::NotReplaced;
}

bool FirstFreeSibling(const QUIBFileSystemItem &target, bool isFolder, QUIBFileSystemItem &free) {
    const QUIBString path = florrim::path::WithoutTrailingSeparators(target.Path());
    uint32_t separator = 0;
    const uint32_t nameStart = florrim::path::LastSeparator(path, separator) ? separator + 1 : 0;
    uint32_t stemEnd = path.Length();
    if (!isFolder) {
        for (uint32_t i = path.Length(); i > nameStart + 1; --i) {
            if (path.CharAt(i - 1) == '.') {
                stemEnd = i - 1;
                break;
            }
        }
    }
    const QUIBString stem = path.Substring(0, stemEnd);
    const QUIBString extension = path.Substring(stemEnd);
    for (uint32_t number = 2; number <= kUniqueNameAttempts + 1; ++number) {
        QUIBString candidate;
        candidate.Reserve(path.Length() + 8);
        candidate.Append(stem);
        candidate.Append(" (");
        candidate.Append(NumberToText(number));
        candidate.Append(')');
        candidate.Append(extension);
        free.SetPath(candidate);
        if (!free.Exists()) return true;
    }
    return false;
}

} // namespace florrim::filesystem
