// Small helpers shared by the file-system tests: texts between std::string and QUIBString, and a folder's names.
#ifndef FLORRIM_TESTS_FILESYSTEM_FS_TEST_UTIL_H
#define FLORRIM_TESTS_FILESYSTEM_FS_TEST_UTIL_H

#include <algorithm>
#include <string>
#include <vector>

#include "filesystem/file_specification.h"
#include "foundation/string.h"
#include "platform/win32api.h"

namespace florrim::test {

inline QUIBString Q(const std::string &text) { return QUIBString(text.data(), static_cast<uint32_t>(text.size())); }

inline std::string S(const QUIBString &text) { return std::string(text.CText(), text.Length()); }

// A file named by its path without the kind check, as the tags that handle one file make it.
inline QUIBFileSpecification FileAt(const std::string &path) {
    QUIBFileSpecification file;
    file.SetPath(Q(path));
    return file;
}

// The names in a folder, sorted, without . and .., read straight from the
// platform so that checks do not depend on the listing under test.
inline std::vector<std::string> NamesIn(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace florrim::test

#endif
