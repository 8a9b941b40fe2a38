// The status query: the drive-root rule and the one-entry lookup.
#include "filesystem/status_query.h"

#include "filesystem/path_text.h"
#include "platform/win32api.h"

namespace florrim::filesystem {

namespace {

uint64_t TicksOf(const FILETIME &time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

bool QueryItemStatus(const QUIBString &path, ItemStatus &status) {
    status = ItemStatus();
    for (uint32_t i = 0; i < path.Length(); ++i) {
        const char c = path.CharAt(i);
        // A wildcard would make the lookup answer for some other entry.
        if (c == '*' || c == '?') return false;
    }
    if (path.IsEmpty() || !florrim::path::IsPlatformPath(path)) return false;

    if (florrim::path::IsDriveRoot(path)) {
        // A root has no directory entry of its own; its size is what its volume holds.
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!GetDiskFreeSpaceA(path.CText(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
            return false;
        }
        const uint64_t clustersInUse = totalClusters >= freeClusters ? totalClusters - freeClusters : 0;
        status.attributes = FILE_ATTRIBUTE_DIRECTORY;
        status.size = static_cast<uint64_t>(bytesPerSector) * sectorsPerCluster * clustersInUse;
        return true;
    }

    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path.CText(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    status.attributes = entry.dwFileAttributes;
    status.size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    status.creationTime = TicksOf(entry.ftCreationTime);
    status.lastWriteTime = TicksOf(entry.ftLastWriteTime);
    status.lastAccessTime = TicksOf(entry.ftLastAccessTime);
    return true;
}

} // namespace florrim::filesystem
