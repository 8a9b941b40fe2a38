// Small helpers shared by the platform tests.
#ifndef FLORRIM_TESTS_PLATFORM_PLATFORM_TEST_H
#define FLORRIM_TESTS_PLATFORM_PLATFORM_TEST_H

#include <string>

#include "platform/win32api.h"

namespace florrim::test {

// The last error as a long, the type of the ERROR_ constants, so that
// EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED) compares like with like.
inline long LastError() { return static_cast<long>(GetLastError()); }

// A file handle closed at the end of the scope.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// A handle from CreateFileA (named apart from the file system's OpenFile, which answers an object).
inline Handle OpenHandle(const std::string &path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
    return Handle(CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The one entry a literal search finds, or an empty name with the error left set.
inline WIN32_FIND_DATAA FindOne(const std::string &path) {
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        data.cFileName[0] = '\0';
    } else {
        FindClose(search);
    }
    return data;
}

inline unsigned long long Ticks(const FILETIME &time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace florrim::test

#endif // FLORRIM_TESTS_PLATFORM_PLATFORM_TEST_H
