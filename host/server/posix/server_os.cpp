// The server's operating-system part on POSIX.
#include "host/server/server_os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace florrim::host::server_os {

namespace {

// The kind, size, times and mode are those fstat gave at opening, while ReadAt reads the file as
// it is now, so a file that shrinks later ends before Size() bytes. The object owns the descriptor
// and closes it when destroyed.
class PosixReadFile : public ReadFile {
public:
    PosixReadFile(int descriptor, const struct stat &facts) : descriptor_(descriptor), facts_(facts) {}
    ~PosixReadFile() override { ::close(descriptor_); }
    bool IsRegular() const override { return S_ISREG(facts_.st_mode); }
    uint64_t Size() const override { return static_cast<uint64_t>(facts_.st_size); }
    int64_t ModifiedSeconds() const override { return static_cast<int64_t>(facts_.st_mtim.tv_sec); }
    uint32_t ModifiedNanoseconds() const override { return static_cast<uint32_t>(facts_.st_mtim.tv_nsec); }
    // pread takes its own offset and leaves the descriptor's position alone, so reads need no
    // order among them. It may return fewer bytes than asked before the end, so a caller that
    // wants them all must loop, as ReadWhole does.
    long long ReadAt(uint64_t offset, char *into, size_t length) override {
        for (;;) {
            const ssize_t got = ::pread(descriptor_, into, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

    // readlink cuts a long path silently and adds no terminating zero, so a result that fills the
    // buffer counts as unknown: 4095 bytes are accepted, 4096 give an empty string. SiteMap::Holds
    // refuses an empty path.
    std::string FinalPath() const override {
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor_);
        char buffer[4096];
        const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
        return std::string(buffer, static_cast<size_t>(length));
    }

    // One of the two bits is enough: mode 0640 gives true, 0600 false.
    bool ReadableByOthers() const override { return (facts_.st_mode & (S_IRGRP | S_IROTH)) != 0; }

private:
    int descriptor_;
    struct stat facts_;
};

} // namespace

std::unique_ptr<ReadFile> OpenForReading(const std::string &nativePath) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused as
    // not regular right after.
    int descriptor = -1;
    do {
        descriptor = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return nullptr;
    struct stat facts {};
    // No object owns the descriptor yet, so this path has to close it itself.
    if (::fstat(descriptor, &facts) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<PosixReadFile>(descriptor, facts);
}

// getrandom may fill only part of the request, so the loop moves on by what it got. After false,
// the buffer may be partly filled and must not be used.
bool RandomBytes(unsigned char *into, size_t count) {
    while (count > 0) {
        const ssize_t got = ::getrandom(into, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        into += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

void CallOnStopRequest(std::function<void()> onStop) {
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked here, the two signals are blocked in every thread started
    // later, and only the waiting thread below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // sigwait takes the signal as an ordinary return, so onStop runs as normal code, free to lock
    // and allocate, not inside a signal handler. The thread is detached and nothing joins it, so
    // whatever onStop refers to must stay alive as long as a signal can come.
    std::thread([stopSignals, onStop = std::move(onStop)] {
        int received = 0;
        while (sigwait(&stopSignals, &received) != 0) {
        }
        onStop();
    }).detach();
}

bool BecomeUser(const std::string &userName, std::string *error) {
    if (userName.empty()) return true;
    const std::string failed = "cannot serve as the user \"" + userName + "\": ";
    auto fail = [&](const std::string &why) {
        if (error != nullptr) *error = failed + why;
        return false;
    };
    struct passwd entry {};
    struct passwd *found = nullptr;
    // The strings of entry point into this buffer, so it must outlive the last use of
    // entry.pw_name below. It doubles from 16384 bytes to at most 1048576; an ERANGE at that size
    // is reported as a failure.
    std::vector<char> buffer(16384);
    int status = 0;
    while ((status = ::getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // getpwnam_r returns its error number instead of setting errno; status 0 with a null found
    // means that the name is unknown.
    if (status != 0) return fail(std::string("the user database cannot be read: ") + std::strerror(status));
    if (found == nullptr) return fail("there is no such user");
    const uid_t uid = entry.pw_uid;
    const gid_t gid = entry.pw_gid;
    // Already that user (started by the service manager as it): nothing to give up.
    if (::getuid() == uid && ::geteuid() == uid && ::getgid() == gid && ::getegid() == gid) return true;
    auto failCall = [&](const char *what) {
        // errno is read first, because building the message may change it.
        const int number = errno;
        return fail(std::string(what) + ": " + std::strerror(number) +
                    (number == EPERM ? " (only root can change the process's user)" : ""));
    };
    // The order matters: setting the groups needs root's rights, which setuid gives up, so the
    // user comes last.
    if (::initgroups(entry.pw_name, gid) != 0) return failCall("its groups cannot be taken");
    if (::setgid(gid) != 0) return failCall("its group cannot be taken");
    if (::setuid(uid) != 0) return failCall("it cannot be taken");
    if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid) {
        return fail("the system did not change the process's user and group");
    }
    // Rights given up for good cannot be taken back.
    if (uid != 0 && ::setuid(0) == 0) return fail("root's rights could be taken back");
    return true;
}

bool RunsAsRoot() { return ::geteuid() == 0; }

// Only the soft limit moves, so no special rights are needed. A failure is not reported and leaves
// the limit as it was.
void RaiseOpenFileLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace florrim::host::server_os
