// QUIBFolderSpecification: an item checked, when it was made, not to be an existing file.
//
// What a caller needs to know:
//  - Made from a path text or from another item, the object asks
//    IsAFile() and throws QUIBFileSystemItem::IsNotAFolder when it answers
//    true. A path that names nothing passes: that is how new folders are made.
//    The default constructor, copying and SetPath make no check.
//  - Create may throw IsNotAFolder (a folder above it on the path is an
//    existing file); Delete and List never throw on account of the file
//    system. Any of them may raise QUIBObject::MemoryAllocationFailure.
//  - Nothing here follows a link: a link is listed like any entry, and Delete
//    removes a link as a link, never what it leads to.
#ifndef FLORRIM_FILESYSTEM_FOLDER_SPECIFICATION_H
#define FLORRIM_FILESYSTEM_FOLDER_SPECIFICATION_H

#include <cstdint>

#include "filesystem/item.h"
#include "foundation/array.h"

// The platform's raw directory entry (WIN32_FIND_DATAA of platform/win32api.h).
struct _WIN32_FIND_DATAA;

namespace florrim::filesystem {

// What List's predicate is shown of each entry: every fact, or only the name
// and the kind attributes.
enum class ListFacts { All, NamesAndKinds };

// Decides whether List keeps an entry; context is List's context argument.
using ListPredicate = bool (*)(const _WIN32_FIND_DATAA &entry, void *context);

} // namespace florrim::filesystem

class QUIBFolderSpecification : public QUIBFileSystemItem {
public:
    QUIBFolderSpecification(); // empty path, no check
    // Throw IsNotAFolder when the path names an existing file.
    explicit QUIBFolderSpecification(const QUIBString &path);
    explicit QUIBFolderSpecification(const QUIBFileSystemItem &item);
    QUIBFolderSpecification(const QUIBFolderSpecification &other); // no check
    QUIBFolderSpecification &operator=(const QUIBFolderSpecification &other);
    ~QUIBFolderSpecification() override;

    // Makes the folder, making every missing folder above it first (top
    // down). True only when this call made the folder itself: a folder that
    // already exists answers false, so callers ask Exists() first. Folders made
    // above it stay when making the folder itself fails. Throws IsNotAFolder
    // when a folder above it on the path is an existing file.
    bool Create() const;

    // Deletes the folder and everything in it; true when all of it is gone.
    // Attributes are left alone, so a read-only file inside stays, the folder
    // stays, and the answer is false; whatever was deleted before stays
    // deleted. A link inside (or the folder itself, when it is a link) is
    // removed as a link; what it leads to is untouched. An entry that vanishes
    // meanwhile is not a failure.
    bool Delete() const override;

    // Appends one plain item per entry of the folder to the caller's list, in
    // the platform's order: the path is ContainerPath() followed by the
    // entry's name. Every entry is listed, hidden ones and links included,
    // except "." and "..". When a predicate is given, an entry for which it
    // answers false is skipped. A folder that cannot be enumerated, and a
    // path that names no folder, add nothing. The list grows geometrically, so listing costs time in
    // proportion to the entries; on MemoryAllocationFailure the list holds the
    // items added so far.
    // With ListFacts::NamesAndKinds the predicate may see only an entry's
    // name and kind attributes (folder, link, hidden; see FlorrimFindFirstNamesA),
    // which the platform can give without looking each entry up.
    void List(QUIBArray<QUIBFileSystemItem> &list, florrim::filesystem::ListPredicate predicate = nullptr,
              void *context = nullptr,
              florrim::filesystem::ListFacts facts = florrim::filesystem::ListFacts::All) const;
};

#endif
