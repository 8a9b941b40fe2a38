// A region's preferences for many pages at once, read again only when their file changed.
//
// Every page reads the region's preferences as the file holds them when the
// page starts. Reading and parsing the file for every page is most of what a
// small page costs, so the cache keeps the last reading with the file's stamp
// (identity, size, modification time; host/os_files.h) and reads the file
// again only when the stamp differs: a save from the admin page, from
// `prefs save` or from another instance over the same state folder (each a
// new file renamed into place) takes effect at the next page. A file that
// cannot be read is an error every time it is asked for, never an empty
// region. Safe to use from several threads.
#ifndef FLORRIM_HOST_PREFERENCE_CACHE_H
#define FLORRIM_HOST_PREFERENCE_CACHE_H

#include "host/os_files.h"
#include "host/preference_store.h"

#include <mutex>
#include <string>

namespace florrim::host {

class PreferenceCache {
public:
    PreferenceCache(std::string stateFolder, std::string region)
        : stateFolder_(std::move(stateFolder)), region_(std::move(region)) {}

    // A copy of the region's preferences as the file holds them now, for one
    // page to read and change; false (and why) when the file cannot be read.
    bool Current(PreferenceStore &into, std::string *error);

private:
    const std::string stateFolder_;
    const std::string region_;
    std::mutex mutex_;
    bool valid_ = false;
    os::FileStamp stamp_;
    PreferenceStore cached_;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_PREFERENCE_CACHE_H
