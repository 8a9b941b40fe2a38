// The sharing wait in force: the production one, or a test's for a while.
#include <atomic>

#include "filesystem/sharing_wait.h"

namespace florrim::filesystem {

namespace {

// Atomic, since pages on several threads read it while a test may set it.
std::atomic<DWORD> sharingWait{kSharingWaitMilliseconds};

} // namespace

DWORD SharingWaitMilliseconds() { return sharingWait.load(std::memory_order_relaxed); }

SharingWaitOverride::SharingWaitOverride(DWORD milliseconds) : previous_(sharingWait.exchange(milliseconds)) {}

SharingWaitOverride::~SharingWaitOverride() { sharingWait.store(previous_); }

} // namespace florrim::filesystem
