// The operating-system half of the server: files read by handle, random bytes, stop signals, the service's user.
// host/server/posix/ or host/server/win32/ implements it.
#ifndef FLORRIM_HOST_SERVER_SERVER_OS_H
#define FLORRIM_HOST_SERVER_SERVER_OS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace florrim::host::server_os {

// A file opened for reading. Everything the server says about a file (kind,
// size, date) comes from the handle it reads, never from a second look at
// the path.
class ReadFile {
public:
    virtual ~ReadFile() = default;
    virtual bool IsRegular() const = 0;
    virtual uint64_t Size() const = 0;
    // Last modification, seconds since 1970 (UTC), and the sub-second part in nanoseconds.
    virtual int64_t ModifiedSeconds() const = 0;
    virtual uint32_t ModifiedNanoseconds() const = 0;
    // Reads up to length bytes at offset; the count read, 0 at the end, -1 on failure.
    virtual long long ReadAt(uint64_t offset, char *into, size_t length) = 0;
    // The native path of what the handle has open, every link resolved, as
    // the system knows it now; empty when it cannot say.
    virtual std::string FinalPath() const = 0;
    // Whether the file's mode lets its group or others read it (POSIX; always false on Windows, which has no
    // mode bits).
    virtual bool ReadableByOthers() const = 0;
};

// Opens a native path for reading (shared with writers); null when it cannot be opened.
std::unique_ptr<ReadFile> OpenForReading(const std::string &nativePath);

// Bytes from the system's random source; false when it cannot give them.
bool RandomBytes(unsigned char *into, size_t count);

// Arranges for onStop to be called once, on another thread, when the
// process is asked to stop (SIGINT or SIGTERM; Ctrl+C or Ctrl+Break, or the
// console closing, on Windows). Also makes a write to a closed connection an
// error instead of a signal. Call before any other thread starts.
void CallOnStopRequest(std::function<void()> onStop);

// Makes the process run as the named user: its supplementary groups, its
// group, then the user, each checked to have taken (and root not to be taken
// back). Meant for after the port is bound and before the first request. An
// empty name changes nothing. False and why when the user is unknown or a
// step fails (Windows: always, with what to do instead).
bool BecomeUser(const std::string &userName, std::string *error);

// Whether the process runs with root's rights (POSIX; false on Windows).
bool RunsAsRoot();

// Lets the process hold as many open descriptors as its hard limit allows:
// every connection is one, and a soft limit of 1024 would refuse a busy
// site's connections long before memory runs short (POSIX; nothing on Windows).
void RaiseOpenFileLimit();

} // namespace florrim::host::server_os

#endif // FLORRIM_HOST_SERVER_SERVER_OS_H
