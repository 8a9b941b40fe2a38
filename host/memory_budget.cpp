// The large-block budget: taking, waiting and giving back.
#include "host/memory_budget.h"

namespace florrim::host {

bool MemoryBudget::Take(uint64_t bytes, uint64_t alreadyHeld, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto fits = [&] { return alreadyHeld > 0 || inUse_ == 0 || inUse_ + bytes <= capacity_; };
    if (!released_.wait_until(lock, deadline, fits)) return false;
    inUse_ += bytes;
    return true;
}

void MemoryBudget::Give(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inUse_ = bytes > inUse_ ? 0 : inUse_ - bytes;
    }
    released_.notify_all();
}

uint64_t MemoryBudget::InUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inUse_;
}

} // namespace florrim::host
