// The server's operating-system part on POSIX.
#include "host/server/server_os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace florrim::host::server_os {

namespace {

// Gives the server its POSIX file handles, random bytes and stop signals. OpenForReading opens a
// path, takes the file's facts from the new descriptor with fstat and hands both to a
// PosixReadFile, which owns the descriptor and closes it when destroyed. Kind, size and date are
// therefore a snapshot from the open, while ReadAt and FinalPath ask the system again at each
// call. CallOnStopRequest must run before other threads start, because they inherit its signal
// mask.
class PosixReadFile : public ReadFile {
public:
    PosixReadFile(int descriptor, const struct stat &facts) : descriptor_(descriptor), facts_(facts) {}
    ~PosixReadFile() override { ::close(descriptor_); }
    bool IsRegular() const override { return S_ISREG(facts_.st_mode); }
    uint64_t Size() const override { return static_cast<uint64_t>(facts_.st_size); }
    int64_t ModifiedSeconds() const override { return static_cast<int64_t>(facts_.st_mtim.tv_sec); }
    uint32_t ModifiedNanoseconds() const override { return static_cast<uint32_t>(facts_.st_mtim.tv_nsec); }
    // pread takes its offset as an argument and leaves the descriptor's own position alone, so one
    // read does not shift the next. An interrupted call is repeated; a short count goes back to
    // the caller as it is.
    long long ReadAt(uint64_t offset, char *into, size_t length) override {
        for (;;) {
            const ssize_t got = ::pread(descriptor_, into, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

    std::string FinalPath() const override {
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor_);
        char buffer[4096];
        // readlink adds no terminating zero and cuts a long path without an error. A result that
        // fills all 4096 bytes may be cut, so it is answered as empty, which SiteMap::Holds
        // refuses.
        const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
        return std::string(buffer, static_cast<size_t>(length));
    }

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
    // No object owns the descriptor yet, so this failure path has to close it itself.
    if (::fstat(descriptor, &facts) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<PosixReadFile>(descriptor, facts);
}

bool RandomBytes(unsigned char *into, size_t count) {
    while (count > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop moves on by what it got until
        // count reaches 0.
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
    // The thread outlives this call, so it holds its own copy of the signal set and the moved
    // callback. It takes one signal, calls onStop and ends; the mask stays in place, so a later
    // SIGINT or SIGTERM does not end the process by default action.
    std::thread([stopSignals, onStop = std::move(onStop)] {
        int received = 0;
        while (sigwait(&stopSignals, &received) != 0) {
        }
        onStop();
    }).detach();
}

} // namespace florrim::host::server_os
