// Looking up the entries of a large folder ahead of a search, on a few threads at once.
//
// A search gives one entry per call, and a serial look at each costs a system
// call the caller waits for. For a folder of many entries the search looks a
// batch of them up ahead, sliced between the calling thread and a few workers
// that are joined before the call returns. The workers make only the lookup
// itself: the last error, the letter-case index and every other per-thread
// state of the layer stay with the calling thread, which takes the results in
// the listing's order, so the first failure in that order is the one reported.
#ifndef FLORRIM_PLATFORM_POSIX_LOOKAHEAD_H
#define FLORRIM_PLATFORM_POSIX_LOOKAHEAD_H

#include <stddef.h>
#include <stdint.h>

#include "platform/posix/entries.h"

namespace florrim::posix {

// One entry looked up ahead: what LookUpEntry found, or the errno of its failure.
struct LookedUp {
    bool found; // whether status holds the entry's facts
    int error;  // else the errno of the failed lookup
    EntryStatus status;
};

// Searches of fewer entries look each up when it is reached, so that a small
// folder makes its system calls one by one, in order, on the calling thread.
constexpr size_t kLookAheadThreshold = 4096;
// Entries looked up in one go: a search keeps the facts of so many at a time.
constexpr size_t kLookAheadBatch = 8192;

// Looks up the `count` entries `names + offsets[i]` of the folder open as
// `folderFd` into `found[i]`, and returns when every one has been looked at.
// Sets no last error. A worker that cannot be started leaves its slice to the
// calling thread, so every entry is looked at however many threads there are.
void LookUpAhead(int folderFd, const char *names, const uint32_t *offsets, size_t count, LookedUp *found);

} // namespace florrim::posix

#endif // FLORRIM_PLATFORM_POSIX_LOOKAHEAD_H
