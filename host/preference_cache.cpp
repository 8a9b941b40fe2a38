// The region's preferences kept with their file's stamp.
#include "host/preference_cache.h"

namespace florrim::host {

bool PreferenceCache::Current(PreferenceStore &into, std::string *error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The stamp is taken before the file is read: a save that lands in
    // between leaves a stamp older than what was read, so the next page
    // reads the file again rather than keeping a stale reading.
    std::optional<os::FileStamp> stamp;
    if (valid_) {
        stamp = os::StampOf(cached_.FilePath());
        if (stamp && *stamp == stamp_) {
            into = cached_;
            return true;
        }
    }
    valid_ = false;
    PreferenceStore fresh;
    stamp = os::StampOf(PreferenceStore::FilePathFor(stateFolder_, region_));
    if (!fresh.Load(stateFolder_, region_, error)) return false;
    into = fresh;
    if (stamp) {
        cached_ = std::move(fresh);
        stamp_ = *stamp;
        valid_ = true;
    }
    return true;
}

} // namespace florrim::host
