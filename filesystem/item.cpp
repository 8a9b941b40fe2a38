// QUIBFileSystemItem: construction, the kind questions, names and paths, attributes and dates.
#include "filesystem/item.h"

#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "filesystem/path_text.h"
#include "filesystem/status_query.h"
#include "platform/win32api.h"

using florrim::kIgnoreCase;
using florrim::filesystem::DateKind;
using florrim::filesystem::DateParts;
using florrim::filesystem::ItemStatus;
using florrim::filesystem::kUnreadableDate;
using florrim::filesystem::LocalDateOf;
using florrim::filesystem::QueryItemStatus;

namespace {

// The status of the entry a path names, as the kind questions and Date ask it.
bool EntryStatus(const QUIBString &path, ItemStatus &status) {
    if (path.IsEmpty()) return false;
    return QueryItemStatus(florrim::path::EntryPath(path), status);
}

DWORD AttributesOf(const QUIBString &path) {
    if (!florrim::path::IsPlatformPath(path)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(path.CText());
}

} // namespace

// The zone's rules for that very moment (summer or winter), not the offset in force today.
DateParts florrim::filesystem::LocalDateOf(uint64_t ticks) {
    if (ticks == 0) return kUnreadableDate;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&time, &universal)) return kUnreadableDate;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) return kUnreadableDate;
    DateParts parts;
    parts.year = local.wYear;
    parts.month = static_cast<uint8_t>(local.wMonth);
    parts.day = static_cast<uint8_t>(local.wDay);
    parts.hour = static_cast<uint8_t>(local.wHour);
    parts.minute = static_cast<uint8_t>(local.wMinute);
    parts.second = static_cast<uint8_t>(local.wSecond);
    return parts;
}

QUIBFileSystemItem::IsNotAFile::~IsNotAFile() = default;
QUIBFileSystemItem::IsNotAFolder::~IsNotAFolder() = default;

QUIBFileSystemItem::QUIBFileSystemItem() = default;
QUIBFileSystemItem::QUIBFileSystemItem(const QUIBString &path) : path_(path) {}
QUIBFileSystemItem::QUIBFileSystemItem(const QUIBFileSystemItem &other) = default;
QUIBFileSystemItem &QUIBFileSystemItem::operator=(const QUIBFileSystemItem &other) = default;
QUIBFileSystemItem::~QUIBFileSystemItem() = default;

bool QUIBFileSystemItem::IsAFile() const {
    ItemStatus status;
    return EntryStatus(path_, status) && !status.IsFolder();
}

bool QUIBFileSystemItem::IsAFolder() const {
    ItemStatus status;
    return EntryStatus(path_, status) && status.IsFolder();
}

QUIBFileSpecification QUIBFileSystemItem::AsFile() const { return QUIBFileSpecification(path_); }

QUIBFolderSpecification QUIBFileSystemItem::AsFolder() const { return QUIBFolderSpecification(path_); }

bool QUIBFileSystemItem::Delete() const { return false; }

QUIBFolderSpecification QUIBFileSystemItem::ParentFolder() const {
    uint32_t at = 0;
    if (!florrim::path::LastSeparator(path_, at)) return QUIBFolderSpecification(path_);
    return QUIBFolderSpecification(path_.Substring(0, at));
}

void QUIBFileSystemItem::SetPath(const QUIBString &path) { path_ = path; }

bool QUIBFileSystemItem::Exists() const {
    if (path_.IsEmpty()) return false;
    return AttributesOf(path_) != INVALID_FILE_ATTRIBUTES;
}

QUIBString QUIBFileSystemItem::Name() const {
    uint32_t at = 0;
    if (!florrim::path::LastSeparator(path_, at)) return QUIBString();
    return path_.Substring(at + 1);
}

QUIBString QUIBFileSystemItem::ContainerPath() const {
    if (florrim::path::EndsWithSeparator(path_) || !IsAFolder()) return path_;
    QUIBString container;
    container.Reserve(path_.Length() + 1);
    container.Append(path_);
    container.Append(florrim::path::kSeparator);
    return container;
}

bool QUIBFileSystemItem::IsSamePath(const QUIBFileSystemItem &other) const {
    return path_.Compare(other.path_, kIgnoreCase) == QUIBCompareResult::Equal;
}

bool QUIBFileSystemItem::IsReadOnly() const { return (AttributesOf(path_) & FILE_ATTRIBUTE_READONLY) != 0; }

bool QUIBFileSystemItem::IsHidden() const { return (AttributesOf(path_) & FILE_ATTRIBUTE_HIDDEN) != 0; }

DateParts QUIBFileSystemItem::Date(DateKind kind) const {
    ItemStatus status;
    if (!EntryStatus(path_, status)) return kUnreadableDate;
    if (status.IsFolder()) return LocalDateOf(status.creationTime);
    switch (kind) {
    case DateKind::Creation: return LocalDateOf(status.creationTime);
    case DateKind::LastWrite: return LocalDateOf(status.lastWriteTime);
    case DateKind::LastAccess: return LocalDateOf(status.lastAccessTime);
    }
    return kUnreadableDate;
}
