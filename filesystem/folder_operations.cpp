// Folder operations: making folders with their ancestors, making a new empty file, deleting a tree, listing, renaming,
// moving.
#include <cstring>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "filesystem/path_text.h"
#include "filesystem/status_query.h"
#include "foundation/delimited_text.h"
#include "platform/win32api.h"

using florrim::All;
using florrim::filesystem::ListFacts;
using florrim::filesystem::ListPredicate;

namespace {

bool IsDotEntry(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

QUIBString Joined(const QUIBString &container, const char *name, uint32_t nameLength) {
    QUIBString path;
    path.Reserve(container.Length() + nameLength);
    path.Append(container);
    path.Append(name, nameLength);
    return path;
}

} // namespace

bool QUIBFolderSpecification::Create() const {
    const QUIBString container = ContainerPath();
    if (!florrim::path::IsPlatformPath(container)) return false;
    QUIBDelimitedText pieces(florrim::path::WithoutTrailingSeparators(container), QUIBString("\\"));
    const uint32_t count = pieces.FieldCount();
    QUIBString prefix;
    for (uint32_t i = 0; i < count; ++i) {
        prefix.Append(pieces.Field(i));
        prefix.Append(florrim::path::kSeparator);
        if (i == 0) continue; // the drive (or the first name of a relative path) is never made
        if (i == count - 1) break;
        const QUIBFolderSpecification ancestor(prefix);
        if (ancestor.Exists()) continue;
        if (!ancestor.Create()) break;
    }
    // The folder itself is always attempted, so the answer is the platform's.
    return CreateDirectoryA(container.CText(), nullptr) != FALSE;
}

bool florrim::filesystem::CreateNewFile(const QUIBFileSpecification &file) {
    if (file.Exists()) return false;
    uint32_t at = 0;
    if (florrim::path::LastSeparator(file.Path(), at)) {
        const QUIBFolderSpecification parent = file.ParentFolder();
        if (!parent.Exists() && !parent.Create()) return false;
    }
    const QUIBString path = file.ContainerPath();
    if (path.IsEmpty() || !florrim::path::IsPlatformPath(path)) return false;
    // OPEN_ALWAYS: a file that appeared meanwhile is opened, never emptied.
    HANDLE handle = CreateFileA(path.CText(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

bool QUIBFolderSpecification::Delete() const {
    // The platform walks the tree by open folders, so that nothing it checked
    // is looked up by its path again; links go as links, and a link to a
    // folder given here is removed itself.
    const QUIBString container = ContainerPath();
    if (!florrim::path::IsPlatformPath(container)) return false;
    return FlorrimDeleteTreeA(container.CText()) != FALSE;
}

void QUIBFolderSpecification::List(QUIBArray<QUIBFileSystemItem> &list, ListPredicate predicate, void *context,
                                   ListFacts facts) const {
    const QUIBString container = ContainerPath();
    // Without a separator at its end the path is no existing folder, and the
    // pattern would match its neighbours in the folder above.
    if (!florrim::path::EndsWithSeparator(container) || !florrim::path::IsPlatformPath(container)) return;
    const QUIBString pattern = container + "*";
    WIN32_FIND_DATAA entry;
    HANDLE search = facts == ListFacts::NamesAndKinds ? FlorrimFindFirstNamesA(pattern.CText(), &entry)
                                                      : FindFirstFileA(pattern.CText(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;

    // Growing by one element copies the whole list each time; growing by
    // doubling keeps the listing linear. The slack is cut off at the end, also
    // when an allocation fails halfway.
    struct Finish {
        HANDLE search;
        QUIBArray<QUIBFileSystemItem> &list;
        uint32_t used;
        ~Finish() {
            FindClose(search);
            list.SetCount(used);
        }
    } finish{search, list, list.Count()};

    do {
        if (IsDotEntry(entry.cFileName)) continue;
        if (predicate != nullptr && !predicate(entry, context)) continue;
        if (finish.used == list.Count()) {
            const uint32_t used = finish.used;
            list.SetCount(used < 8 ? 16 : (used > All / 2 ? All : used * 2));
        }
        list.At(finish.used)
            .SetPath(Joined(container, entry.cFileName, static_cast<uint32_t>(std::strlen(entry.cFileName))));
        ++finish.used;
    } while (FindNextFileA(search, &entry));
}

bool QUIBFileSystemItem::Rename(const QUIBString &newName) const {
    if (!Exists()) return false;
    // A name holding a separator would move the item to another folder.
    for (uint32_t i = 0; i < newName.Length(); ++i) {
        if (newName.CharAt(i) == '\\' || newName.CharAt(i) == '/') return false;
    }
    QUIBString target = ParentFolder().ContainerPath();
    target.Append(newName);
    if (!florrim::path::IsPlatformPath(target) || !florrim::path::IsPlatformPath(path_)) return false;
    return MoveFileA(path_.CText(), target.CText()) != FALSE;
}

bool QUIBFileSystemItem::MoveTo(const QUIBFileSystemItem &target) const {
    if (target.Exists()) return false;
    if (!Exists()) return false;
    if (!target.ParentFolder().Exists()) return false;
    if (!florrim::path::IsPlatformPath(target.Path())) return false;
    return MoveFileA(path_.CText(), target.Path().CText()) != FALSE;
}
