// WriteUntilDone and AppendUntilDone: one block written through a handle, call after call, as the platform takes it.
#ifndef FLORRIM_FILESYSTEM_WRITE_ALL_H
#define FLORRIM_FILESYSTEM_WRITE_ALL_H

#include <cstdint>

#include "platform/win32api.h"

namespace florrim::filesystem {

// The platform may take part of a block; this keeps going until all of it is written or a call
// fails or takes nothing, and answers what really reached the file, so a short write is visible.
inline uint32_t WriteUntilDone(HANDLE handle, const char *bytes, uint32_t count) {
    uint32_t written = 0;
    while (written < count) {
        DWORD moved = 0;
        if (!WriteFile(handle, bytes + written, count - written, &moved, nullptr) || moved == 0) break;
        written += moved;
    }
    return written;
}

// The same at the end of the file as it is when each call writes (Win32's
// OVERLAPPED with both offsets all ones), so that bytes another process or
// machine has just added are never written over.
inline uint32_t AppendUntilDone(HANDLE handle, const char *bytes, uint32_t count) {
    uint32_t written = 0;
    while (written < count) {
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFFu;
        atEnd.OffsetHigh = 0xFFFFFFFFu;
        DWORD moved = 0;
        if (!WriteFile(handle, bytes + written, count - written, &moved, &atEnd) || moved == 0) break;
        written += moved;
    }
    return written;
}

} // namespace florrim::filesystem

#endif
