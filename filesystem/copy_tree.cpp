// CopyFolderTree: one walk that makes folders and copies files, and the removal of its work when a step fails.
#include "filesystem/copy_tree.h"

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "filesystem/path_text.h"
#include "foundation/array.h"
#include "platform/win32api.h"

namespace florrim::filesystem {

namespace {

struct Kinds {
    QUIBArray<uint32_t> attributes;
    uint32_t used = 0;
};

// Keeps every entry's attributes beside the list, so that no entry is asked about twice.
bool KeepAttributes(const WIN32_FIND_DATAA &entry, void *context) {
    Kinds &kinds = *static_cast<Kinds *>(context);
    if (kinds.used == kinds.attributes.Count()) {
        kinds.attributes.SetCount(kinds.used < 8 ? 16 : kinds.used * 2);
    }
    kinds.attributes.At(kinds.used++) = entry.dwFileAttributes;
    return true;
}

// The entries of a folder with their attributes, read once; answers how many have both.
uint32_t ListWithAttributes(const QUIBString &container, QUIBArray<QUIBFileSystemItem> &items, Kinds &kinds) {
    QUIBFolderSpecification folder;
    folder.SetPath(container);
    folder.List(items, KeepAttributes, &kinds);
    return items.Count() < kinds.used ? items.Count() : kinds.used;
}

struct Copy {
    uint32_t skippedLinks = 0;
    QUIBString failedAt;
};

// from and to end with a backslash; relative is the path below the source, '/' between pieces.
TreeCopyOutcome CopyLevel(Copy &copy, const QUIBString &from, const QUIBString &to, const QUIBString &relative,
                          uint32_t depth) {
    QUIBArray<QUIBFileSystemItem> items;
    Kinds kinds;
    const uint32_t count = ListWithAttributes(from, items, kinds);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t attributes = kinds.attributes.At(i);
        const QUIBString &sourcePath = items.At(i).Path();
        const uint32_t nameLength = sourcePath.Length() - from.Length();
        const char *name = sourcePath.CText() + from.Length();
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            ++copy.skippedLinks;
            continue;
        }
        QUIBString targetPath = to;
        targetPath.Append(name, nameLength);
        QUIBString entryRelative = relative;
        entryRelative.Append(name, nameLength);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (depth + 1 > kCopyMaxDepth) {
                copy.failedAt = entryRelative;
                return TreeCopyOutcome::TooDeep;
            }
            if (!CreateDirectoryA(targetPath.CText(), nullptr)) {
                copy.failedAt = entryRelative;
                return TreeCopyOutcome::Failed;
            }
            QUIBString subfrom = sourcePath;
            subfrom.Append('\\');
            targetPath.Append('\\');
            entryRelative.Append('/');
            const TreeCopyOutcome outcome = CopyLevel(copy, subfrom, targetPath, entryRelative, depth + 1);
            if (outcome != TreeCopyOutcome::Copied) return outcome;
            continue;
        }
        QUIBFileSpecification source, target;
        source.SetPath(sourcePath);
        target.SetPath(targetPath);
        if (!CopyToFile(source, target)) {
            copy.failedAt = entryRelative;
            return TreeCopyOutcome::Failed;
        }
    }
    return TreeCopyOutcome::Copied;
}

// Read-only copies would keep Delete from removing the tree: their attribute
// goes first. Links are never entered (the copy made none, but someone may
// have added one meanwhile).
void MakeRemovable(const QUIBString &container) {
    QUIBArray<QUIBFileSystemItem> items;
    Kinds kinds;
    const uint32_t count = ListWithAttributes(container, items, kinds);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t attributes = kinds.attributes.At(i);
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            QUIBString sub = items.At(i).Path();
            sub.Append('\\');
            MakeRemovable(sub);
        } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetFileAttributesA(items.At(i).Path().CText(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

void RemoveCopy(const QUIBString &targetContainer) {
    try {
        MakeRemovable(targetContainer);
    } catch (...) {
        // Removal goes on: what cannot be removed stays, and the copy has failed anyway.
    }
    try {
        QUIBFolderSpecification folder;
        folder.SetPath(florrim::path::WithoutTrailingSeparators(targetContainer));
        folder.Delete();
    } catch (...) {
    }
}

// True when inner is outer or lies beneath it, ignoring ASCII case.
bool IsWithin(const QUIBString &inner, const QUIBString &outer) {
    return inner.Length() >= outer.Length() && inner.StartsWith(outer.CText(), outer.Length(), kIgnoreCase);
}

} // namespace

TreeCopyOutcome CopyFolderTree(const QUIBFileSystemItem &source, const QUIBFileSystemItem &target,
                               uint32_t &skippedLinks, QUIBString &failedAt) {
    skippedLinks = 0;
    failedAt = QUIBString();
    if (target.Exists()) return TreeCopyOutcome::TargetExists;
    QUIBString from = florrim::path::WithoutTrailingSeparators(source.Path());
    from.Append('\\');
    QUIBString to = florrim::path::WithoutTrailingSeparators(target.Path());
    to.Append('\\');
    if (!florrim::path::IsPlatformPath(from) || !florrim::path::IsPlatformPath(to)) return TreeCopyOutcome::Failed;
    if (IsWithin(to, from)) return TreeCopyOutcome::IntoItself;
    if (!CreateDirectoryA(to.CText(), nullptr)) return TreeCopyOutcome::Failed;

    Copy copy;
    TreeCopyOutcome outcome = TreeCopyOutcome::Failed;
    try {
        outcome = CopyLevel(copy, from, to, QUIBString(), 0);
    } catch (...) {
        RemoveCopy(to);
        throw;
    }
    if (outcome != TreeCopyOutcome::Copied) {
        RemoveCopy(to);
        failedAt = copy.failedAt;
        return outcome;
    }
    skippedLinks = copy.skippedLinks;
    return outcome;
}

} // namespace florrim::filesystem
