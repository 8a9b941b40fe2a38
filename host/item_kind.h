// What a native path names on disk now, links followed: nothing, a file or a folder.
#ifndef FLORRIM_HOST_ITEM_KIND_H
#define FLORRIM_HOST_ITEM_KIND_H

#include <string>

namespace florrim::host {

enum class ItemKind { Missing, File, Folder };

// Anything that cannot be asked about (a dangling link, a refused folder) is Missing.
ItemKind KindOnDisk(const std::string &nativePath);

} // namespace florrim::host

#endif // FLORRIM_HOST_ITEM_KIND_H
