// Small helpers shared by the file-system tests: texts between std::string and QUIBString, a file by its path.
#ifndef FLORRIM_TESTS_FILESYSTEM_FS_TEST_UTIL_H
#define FLORRIM_TESTS_FILESYSTEM_FS_TEST_UTIL_H

#include <algorithm>
#include <string>
#include <vector>

#include "filesystem/file_specification.h"
#include "foundation/string.h"
#include "platform/win32api.h"
#include "tests/support/scratch.h"

namespace florrim::test {

inline QUIBString Q(const std::string &text) { return QUIBString(text.data(), static_cast<uint32_t>(text.size())); }

inline std::string S(const QUIBString &text) { return std::string(text.CText(), text.Length()); }

// A file named by its path without the kind check, as the tags that handle one file make it.
inline QUIBFileSpecification FileAt(const std::string &path) {
    QUIBFileSpecification file;
    file.SetPath(Q(path));
    return file;
}

} // namespace florrim::test

#endif
