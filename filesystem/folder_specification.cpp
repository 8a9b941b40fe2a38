// QUIBFolderSpecification: the folder kind check.
#include "filesystem/folder_specification.h"

QUIBFolderSpecification::QUIBFolderSpecification() = default;

QUIBFolderSpecification::QUIBFolderSpecification(const QUIBString &path) : QUIBFileSystemItem(path) {
    if (IsAFile()) throw IsNotAFolder();
}

QUIBFolderSpecification::QUIBFolderSpecification(const QUIBFileSystemItem &item) : QUIBFileSystemItem(item) {
    if (IsAFile()) throw IsNotAFolder();
}

QUIBFolderSpecification::QUIBFolderSpecification(const QUIBFolderSpecification &other) = default;
QUIBFolderSpecification &QUIBFolderSpecification::operator=(const QUIBFolderSpecification &other) = default;
QUIBFolderSpecification::~QUIBFolderSpecification() = default;
