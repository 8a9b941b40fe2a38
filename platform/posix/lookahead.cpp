// LookUpAhead: a batch of a folder's entries looked up in slices on the calling thread and a few workers.
#include "platform/posix/lookahead.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

namespace florrim::posix {
namespace {

// More threads than this gain little: the lookups meet in the file system's locks.
constexpr size_t kMostThreads = 8;
// A slice smaller than this costs more to hand to a thread than to look up.
constexpr size_t kLeastSlice = 512;

struct Slice {
    int folderFd;
    const char *names;
    const uint32_t *offsets;
    size_t first, end;
    LookedUp *found;
};

void LookUpSlice(const Slice &slice) {
    for (size_t i = slice.first; i < slice.end; ++i) {
        LookedUp &entry = slice.found[i];
        entry.found = LookUpEntry(slice.folderFd, slice.names + slice.offsets[i], &entry.status);
        entry.error = entry.found ? 0 : errno;
    }
}

void *RunSlice(void *slice) {
    LookUpSlice(*static_cast<const Slice *>(slice));
    return nullptr;
}

size_t ProcessorsOnline() {
    static const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

} // namespace

void LookUpAhead(int folderFd, const char *names, const uint32_t *offsets, size_t count, LookedUp *found) {
    size_t threads = (count + kLeastSlice - 1) / kLeastSlice;
    if (threads > kMostThreads) threads = kMostThreads;
    if (threads > ProcessorsOnline()) threads = ProcessorsOnline();
    if (threads == 0) threads = 1;
    Slice slices[kMostThreads];
    pthread_t workers[kMostThreads];
    bool started[kMostThreads] = {};
    for (size_t t = 0; t < threads; ++t)
        slices[t] = {folderFd, names, offsets, count * t / threads, count * (t + 1) / threads, found};
    // The calling thread takes the first slice; a worker keeps errno to itself.
    const int callersErrno = errno;
    for (size_t t = 1; t < threads; ++t)
        started[t] = pthread_create(&workers[t], nullptr, RunSlice, &slices[t]) == 0;
    LookUpSlice(slices[0]);
    for (size_t t = 1; t < threads; ++t) {
        if (started[t]) {
            pthread_join(workers[t], nullptr);
        } else {
            LookUpSlice(slices[t]);
        }
    }
    errno = callersErrno;
}

} // namespace florrim::posix
