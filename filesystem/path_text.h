// Small helpers on path texts shared by the file-system sources; not for callers outside filesystem/.
#ifndef FLORRIM_FILESYSTEM_PATH_TEXT_H
#define FLORRIM_FILESYSTEM_PATH_TEXT_H

#include <cstdint>

#include "foundation/string.h"

namespace florrim::path {

constexpr char kSeparator = '\\';

// A text the platform can be given: the platform reads paths up to the first
// zero byte, so a path holding one would name a different item than the text.
inline bool IsPlatformPath(const QUIBString &path) {
    for (uint32_t i = 0; i < path.Length(); ++i) {
        if (path.CharAt(i) == '\0') return false;
    }
    return true;
}

inline bool EndsWithSeparator(const QUIBString &path) {
    return !path.IsEmpty() && path.CharAt(path.Length() - 1) == kSeparator;
}

// True with the position of the last backslash; false when there is none.
inline bool LastSeparator(const QUIBString &path, uint32_t &at) {
    for (uint32_t i = path.Length(); i > 0; --i) {
        if (path.CharAt(i - 1) == kSeparator) {
            at = i - 1;
            return true;
        }
    }
    return false;
}

// The path with every backslash at its end removed.
inline QUIBString WithoutTrailingSeparators(const QUIBString &path) {
    uint32_t end = path.Length();
    while (end > 0 && path.CharAt(end - 1) == kSeparator)
        --end;
    return end == path.Length() ? path : path.Substring(0, end);
}

// X:\ or X:/ with an ASCII letter X.
inline bool IsDriveRoot(const QUIBString &path) {
    if (path.Length() != 3) return false;
    const char letter = path.CharAt(0);
    const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    return isLetter && path.CharAt(1) == ':' && (path.CharAt(2) == '\\' || path.CharAt(2) == '/');
}

// The text the status query is asked with for the entry a path names:
// trailing backslashes removed, except that a drive root keeps its one, so
// that X:\ is still answered as the root folder it names.
inline QUIBString EntryPath(const QUIBString &path) {
    QUIBString entry = WithoutTrailingSeparators(path);
    if (entry.Length() == 2 && path.Length() > 2 && IsDriveRoot(path.Substring(0, 3))) return path.Substring(0, 3);
    return entry;
}

} // namespace florrim::path

#endif
