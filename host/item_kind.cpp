// What a native path names on disk now, through std::filesystem.
#include "host/item_kind.h"

#include <filesystem>
#include <system_error>

namespace florrim::host {

namespace fs = std::filesystem;

ItemKind KindOnDisk(const std::string &nativePath) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(nativePath), error);
    if (error || !fs::exists(status)) return ItemKind::Missing;
    return fs::is_directory(status) ? ItemKind::Folder : ItemKind::File;
}

} // namespace florrim::host
