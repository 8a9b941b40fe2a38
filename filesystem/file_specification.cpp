// QUIBFileSpecification: the file kind check, deleting a file, its 64-bit size.
#include "filesystem/file_specification.h"

#include "filesystem/path_text.h"
#include "filesystem/status_query.h"
#include "platform/win32api.h"

using florrim::filesystem::ItemStatus;
using florrim::filesystem::QueryItemStatus;

QUIBFileSpecification::QUIBFileSpecification() = default;

QUIBFileSpecification::QUIBFileSpecification(const QUIBString &path) : QUIBFileSystemItem(path) {
    if (IsAFolder()) throw IsNotAFile();
}

QUIBFileSpecification::QUIBFileSpecification(const QUIBFileSystemItem &item) : QUIBFileSystemItem(item) {
    if (IsAFolder()) throw IsNotAFile();
}

QUIBFileSpecification::QUIBFileSpecification(const QUIBFileSpecification &other) = default;
QUIBFileSpecification &QUIBFileSpecification::operator=(const QUIBFileSpecification &other) = default;
QUIBFileSpecification::~QUIBFileSpecification() = default;

bool QUIBFileSpecification::Delete() const {
    const QUIBString target = ContainerPath();
    if (target.IsEmpty() || !florrim::path::IsPlatformPath(target)) return false;
    return DeleteFileA(target.CText()) != FALSE;
}

uint64_t QUIBFileSpecification::Size() const {
    ItemStatus status;
    // One lookup answers for a file or a missing item; only a folder is asked again below.
    if (!florrim::path::EndsWithSeparator(path_)) {
        if (!QueryItemStatus(florrim::path::EntryPath(path_), status)) return 0;
        if (!status.IsFolder()) return status.size;
    }
    // ContainerPath() of a folder ends with a backslash, which the lookup
    // finds nothing for: a folder's size is 0, except a drive root's.
    if (!QueryItemStatus(ContainerPath(), status)) return 0;
    return status.size;
}
