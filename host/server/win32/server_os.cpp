// The server's operating-system part on Windows.
#define _CRT_RAND_S
#include "host/server/server_os.h"

#include <cstdlib>
#include <mutex>

#include <windows.h>

namespace florrim::host::server_os {

namespace {

// 100 ns intervals between 1601 and 1970.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

// Owns the handle and closes it when destroyed. Size, time and attributes are a snapshot from the
// open; later changes do not show in them.
class WindowsReadFile : public ReadFile {
public:
    WindowsReadFile(HANDLE handle, const BY_HANDLE_FILE_INFORMATION &facts) : handle_(handle), facts_(facts) {
        ticks_ =
            (static_cast<uint64_t>(facts.ftLastWriteTime.dwHighDateTime) << 32) | facts.ftLastWriteTime.dwLowDateTime;
        // An earlier time is raised to 1970, so the unsigned subtractions below cannot wrap; such
        // a file reports 0 seconds.
        if (ticks_ < kUnixEpochInFileTime) ticks_ = kUnixEpochInFileTime;
    }
    ~WindowsReadFile() override { CloseHandle(handle_); }
    bool IsRegular() const override {
        return (facts_.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
               GetFileType(handle_) == FILE_TYPE_DISK;
    }
    uint64_t Size() const override { return (static_cast<uint64_t>(facts_.nFileSizeHigh) << 32) | facts_.nFileSizeLow; }
    int64_t ModifiedSeconds() const override {
        return static_cast<int64_t>((ticks_ - kUnixEpochInFileTime) / 10000000ULL);
    }
    uint32_t ModifiedNanoseconds() const override {
        // The remainder is at most 9999999 ticks, or 999999900 ns, which fits 32 bits: 12345678
        // ticks after 1970 give 1 second and 234567800 ns.
        return static_cast<uint32_t>(((ticks_ - kUnixEpochInFileTime) % 10000000ULL) * 100);
    }
    long long ReadAt(uint64_t offset, char *into, size_t length) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // A DWORD cannot hold every 64-bit length: 0x100000000 would be cut to 0 and look like the
        // end of the file. With the cap a read may be short, so the caller must go on from where
        // it ended.
        const DWORD asked = length > 0x10000000u ? 0x10000000u : static_cast<DWORD>(length);
        if (!::ReadFile(handle_, into, asked, &got, &at)) {
            // A read that starts past the end fails with this error; it is answered as 0, not as a
            // failure.
            return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        }
        return got;
    }

    std::string FinalPath() const override {
        char buffer[MAX_PATH * 4];
        const DWORD length = GetFinalPathNameByHandleA(handle_, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
        // When the buffer is too small the call answers the size it needs, so a length reaching
        // the buffer's size means no usable path.
        if (length == 0 || length >= sizeof buffer) return std::string();
        std::string path(buffer, length);
        // "\\?\C:\x" and "\\?\UNC\server\share\x" are the long forms of "C:\x" and "\\server\share\x".
        if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + path.substr(8);
        // Tested after the UNC form, which begins with the same four characters and would be left
        // as "UNC\server\share\x".
        if (path.compare(0, 4, "\\\\?\\") == 0) return path.substr(4);
        return path;
    }

    bool ReadableByOthers() const override { return false; }

private:
    HANDLE handle_;
    BY_HANDLE_FILE_INFORMATION facts_;
    uint64_t ticks_ = 0;
};

std::function<void()> *stopCallback = nullptr;
std::once_flag stopOnce;

// Windows calls this on a thread of its own. A second Ctrl+C does not run the callback again, and
// TRUE keeps the default handler from ending the process.
BOOL WINAPI OnConsoleEvent(DWORD) {
    if (stopCallback != nullptr) std::call_once(stopOnce, *stopCallback);
    return TRUE;
}

} // namespace

std::unique_ptr<ReadFile> OpenForReading(const std::string &nativePath) {
    HANDLE handle =
        CreateFileA(nativePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!GetFileInformationByHandle(handle, &facts)) {
        CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<WindowsReadFile>(handle, facts);
}

// Each rand_s value gives up to four bytes, lowest first: a count of 6 takes four from the first
// and two from the second. After false the buffer may be partly filled.
bool RandomBytes(unsigned char *into, size_t count) {
    while (count > 0) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) return false;
        for (int i = 0; i < 4 && count > 0; ++i, --count) {
            *into++ = static_cast<unsigned char>(value >> (8 * i));
        }
    }
    return true;
}

void CallOnStopRequest(std::function<void()> onStop) {
    // Set before the handler is registered, so the first event already finds it.
    stopCallback = new std::function<void()>(std::move(onStop));
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool BecomeUser(const std::string &userName, std::string *error) {
    if (userName.empty()) return true;
    if (error != nullptr) {
        *error = "--user is not available on Windows: run the service under its own account (the service "
                 "manager's Log On setting) instead";
    }
    return false;
}

bool RunsAsRoot() { return false; }

void RaiseOpenFileLimit() {}

} // namespace florrim::host::server_os
