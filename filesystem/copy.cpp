// CopyToFile: copying a file to a path that must not exist.
#include "filesystem/file_operations.h"
#include "filesystem/path_text.h"
#include "platform/win32api.h"

namespace florrim::filesystem {

bool CopyToFile(const QUIBFileSpecification &source, const QUIBFileSpecification &target) {
    // The tests below build texts; exhausted memory is a failed copy like any other.
    try {
        if (!source.Exists()) return false;
        // Paths equal but for letter case may name the same file; copying a
        // file onto itself must not even be attempted.
        if (source.IsSamePath(target)) return false;
        if (target.Exists()) return false;
        const QUIBString from = source.ContainerPath();
        const QUIBString to = target.ContainerPath();
        if (!florrim::path::IsPlatformPath(from) || !florrim::path::IsPlatformPath(to)) return false;
        return CopyFileA(from.CText(), to.CText(), TRUE) != FALSE;
    } catch (...) {
        return false;
    }
}

} // namespace florrim::filesystem
