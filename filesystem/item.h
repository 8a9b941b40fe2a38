// QUIBFileSystemItem: a path text naming a file, a folder or nothing, with the questions asked of it.
//
// What a caller needs to know:
//  - An item owns a copy of its path text (copies share storage) and nothing
//    else: no handle, no cache. Every question goes to the file system afresh,
//    so two answers in a row can disagree when someone changes it in between.
//  - The path is used exactly as given, never normalised. The only separator
//    the item code knows is the backslash; a forward slash is an ordinary
//    character to it (the platform calls may still accept one).
//  - Nothing here reports a platform failure: a question that cannot be
//    answered gives false, 0, an empty text or the defined date kUnreadableDate.
//    IsReadOnly and IsHidden answer true when the attributes cannot be read.
//  - What may throw: AsFile, AsFolder and ParentFolder make a checked
//    QUIBFileSpecification or QUIBFolderSpecification and throw IsNotAFile or IsNotAFolder when the path names an
//    item of the other kind; Rename and MoveTo let ParentFolder's exception
//    pass. Any operation that builds a text may raise
//    QUIBObject::MemoryAllocationFailure. Nothing else throws.
//
// QUIBFileSpecification (file_specification.h) and QUIBFolderSpecification
// (folder_specification.h) are the checked kinds; include those headers to use
// AsFile, AsFolder or ParentFolder.
#ifndef FLORRIM_FILESYSTEM_ITEM_H
#define FLORRIM_FILESYSTEM_ITEM_H

#include <cstdint>

#include <florrim/abi.h>

#include "foundation/exception.h"
#include "foundation/object.h"
#include "foundation/string.h"

class QUIBFileSpecification;
class QUIBFolderSpecification;

namespace florrim::filesystem {

// Which of an entry's times Date reads. A folder always answers its creation time.
enum class DateKind : uint32_t {
    Creation = QUIB_FOURCC('C', 'r', 'e', 'a'),
    LastWrite = QUIB_FOURCC('L', 'M', 'o', 'd'), // last modification
    LastAccess = QUIB_FOURCC('L', 'B', 'a', 'k'),
};

// A moment in the server's local time, as six calendar numbers.
struct DateParts {
    uint16_t year;  // the full year, such as 2002
    uint8_t month;  // 1 to 12
    uint8_t day;    // 1 to 31
    uint8_t hour;   // 0 to 23
    uint8_t minute; // 0 to 59
    uint8_t second; // 0 to 59

    bool operator==(const DateParts &other) const {
        return year == other.year && month == other.month && day == other.day && hour == other.hour &&
               minute == other.minute && second == other.second;
    }
    bool operator!=(const DateParts &other) const { return !(*this == other); }
};

// What Date answers when it has no time to give: the item cannot be queried
// (it does not exist, the path holds a wildcard), the time is the zero file
// time (a drive root has no entry to take times from), or the time cannot be
// converted. It is the zero file time, 1 January 1601 00:00:00, as written,
// without any conversion to local time.
constexpr DateParts kUnreadableDate = {1601, 1, 1, 0, 0, 0};

// A file time (100 ns ticks since 1601) in the server's local time, with the zone's rules for that
// very moment; kUnreadableDate for the zero time or one that cannot be converted.
DateParts LocalDateOf(uint64_t ticks);

} // namespace florrim::filesystem

class QUIBFileSystemItem : public QUIBObject {
public:
    // Thrown by the kind checks; they carry no data.
    class IsNotAFile : public QUIBException {
    public:
        ~IsNotAFile() override;
    };
    class IsNotAFolder : public QUIBException {
    public:
        ~IsNotAFolder() override;
    };

    QUIBFileSystemItem();                                // empty path
    explicit QUIBFileSystemItem(const QUIBString &path); // no check
    QUIBFileSystemItem(const QUIBFileSystemItem &other);
    QUIBFileSystemItem &operator=(const QUIBFileSystemItem &other);
    ~QUIBFileSystemItem() override;

    // The virtual operations, in their fixed order.

    // True when the path (trailing backslashes removed) names an entry that is not a folder.
    virtual bool IsAFile() const;
    // True when the path (trailing backslashes removed) names a folder. Never
    // true together with IsAFile; both false for a path that names nothing.
    virtual bool IsAFolder() const;
    // The path as a checked QUIBFileSpecification; throws IsNotAFile for an existing folder.
    virtual QUIBFileSpecification AsFile() const;
    // The path as a checked QUIBFolderSpecification; throws IsNotAFolder for an existing file.
    virtual QUIBFolderSpecification AsFolder() const;
    // Moves the item to the target's path (both texts unchanged). False when
    // the target exists, the item does not, the target's parent folder does
    // not exist (it is not made), or the platform refuses; never replaces
    // anything. May throw IsNotAFolder from the target's ParentFolder. This
    // item's own path text is not changed.
    virtual bool MoveTo(const QUIBFileSystemItem &target) const;
    // Gives the item a new name in its folder; the name is used unchanged.
    // False when the item does not exist, the name holds a \ or / (it would
    // move the item elsewhere), or the platform refuses (a name in use, an
    // empty name); never replaces anything. May throw IsNotAFolder.
    virtual bool Rename(const QUIBString &newName) const;
    // A plain item answers false and does nothing; the file and folder classes delete.
    virtual bool Delete() const;
    // The folder holding the item: the path before its last backslash, or the
    // path itself when it has none. Throws IsNotAFolder when that names a file.
    virtual QUIBFolderSpecification ParentFolder() const;

    // Replaces the path text; no check, whatever the class.
    void SetPath(const QUIBString &path);
    const QUIBString &Path() const { return path_; }

    // True when the platform reads attributes for the path, unchanged. False for an empty path.
    bool Exists() const;
    // The text after the last backslash; empty when there is none or the path ends with one.
    QUIBString Name() const;
    // The path with a backslash appended when it names a folder and has none
    // at its end: the text a child's name is appended to. Otherwise the path
    // unchanged (also for a folder that does not exist yet).
    QUIBString ContainerPath() const;
    // Equal path texts ignoring ASCII case; no other normalisation (D:\a and D:\a\ differ).
    bool IsSamePath(const QUIBFileSystemItem &other) const;
    bool IsReadOnly() const; // true also when the attributes cannot be read
    bool IsHidden() const;   // true also when the attributes cannot be read
    // The entry's time of the given kind in the server's local time, with the
    // offset from UTC that was in force at that moment (summer or winter).
    // A folder answers its creation time for every kind. kUnreadableDate when
    // there is no time to give (see there); an unknown kind gives it too.
    florrim::filesystem::DateParts Date(florrim::filesystem::DateKind kind) const;

protected:
    QUIBString path_;
};

#endif
