// QUIBFileSpecification: an item checked, when it was made, not to be an existing folder.
//
// What a caller needs to know:
//  - Made from a path text or from another item, the object asks
//    IsAFolder() and throws QUIBFileSystemItem::IsNotAFile when it answers true.
//    A path that names nothing passes: that is how new files are made. The
//    default constructor, copying and SetPath make no check, so a
//    QUIBFileSpecification given a folder's path with SetPath is possible and answers
//    as the queries below say.
//  - Like every item it owns only its path text and holds nothing open.
//  - Sizes are 64-bit: a file of 5,000,000,000 bytes has Size 5000000000.
#ifndef FLORRIM_FILESYSTEM_FILE_SPECIFICATION_H
#define FLORRIM_FILESYSTEM_FILE_SPECIFICATION_H

#include <cstdint>

#include "filesystem/item.h"

class QUIBFileSpecification : public QUIBFileSystemItem {
public:
    QUIBFileSpecification(); // empty path, no check
    // Throw IsNotAFile when the path names an existing folder.
    explicit QUIBFileSpecification(const QUIBString &path);
    explicit QUIBFileSpecification(const QUIBFileSystemItem &item);
    QUIBFileSpecification(const QUIBFileSpecification &other); // no check
    QUIBFileSpecification &operator=(const QUIBFileSpecification &other);
    ~QUIBFileSpecification() override;

    // Deletes the file (DeleteFileA of ContainerPath()); true when it is gone
    // because of this call. No attribute is changed first, so a read-only file
    // stays and the answer is false; a folder is never deleted here.
    bool Delete() const override;
    // The size in bytes that the status query gives for ContainerPath(); 0
    // when it fails. So a missing file and a QUIBFileSpecification naming an ordinary
    // folder answer 0; a drive root answers the bytes in use on its volume.
    virtual uint64_t Size() const;
};

#endif
