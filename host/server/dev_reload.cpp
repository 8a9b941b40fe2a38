// The files' stamps of each page served under --dev, and the reload script.
#include "host/server/dev_reload.h"

#include "host/os_files.h"
#include "host/text.h"

#include <cstdint>

namespace florrim::host {

namespace {

// FNV-1a, 64 bits: enough to tell one state of a few files from the next.
void Mix(uint64_t &hash, const void *bytes, size_t count) {
    const unsigned char *next = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < count; ++i) {
        hash ^= next[i];
        hash *= 1099511628211ull;
    }
}

// Hashes the value's bytes as they lie in memory, so T must have no padding: stray bytes would
// give equal values different stamps.
template <typename T> void MixValue(uint64_t &hash, T value) { Mix(hash, &value, sizeof value); }

// The script reads its attributes at once because document.currentScript is null by the time a
// timer or request callback runs. The wait doubles with each miss in a row: 2 s after the first,
// 16 s after the fourth, 30 s from the fifth on. A 200 answer resets it, "unknown" included.
constexpr std::string_view kScript = R"js((function () {
  var me = document.currentScript;
  var page = me.getAttribute("data-page"), stamp = me.getAttribute("data-stamp");
  var misses = 0;
  function ask() {
    var request = new XMLHttpRequest();
    request.open("GET", "/_florrim/changes?page=" + encodeURIComponent(page) + "&since=" + encodeURIComponent(stamp));
    request.onload = function () {
      if (request.status === 200 && request.responseText.trim() === "changed") {
        location.reload();
        return;
      }
      misses = request.status === 200 ? 0 : misses + 1;
      later();
    };
    request.onerror = function () { misses += 1; later(); };
    request.send();
  }
  // Once a second; up to every 30 seconds while the server does not answer.
  function later() { setTimeout(ask, Math.min(1000 * Math.pow(2, misses), 30000)); }
  later();
})();
)js";

} // namespace

std::string StampOfFiles(const std::vector<std::string> &nativePaths) {
    uint64_t hash = 14695981039346656037ull;
    for (const std::string &path : nativePaths) {
        Mix(hash, path.data(), path.size());
        // Marks where the path ends, so that its last characters cannot run into the state hashed
        // next.
        MixValue(hash, '\0');
        const std::optional<os::FileStamp> stamp = os::StampOf(path);
        // A missing file still counts, so creating or deleting one changes the stamp.
        MixValue<int>(hash, !stamp ? 2 : stamp->exists ? 1 : 0);
        if (!stamp || !stamp->exists) continue;
        MixValue(hash, stamp->device);
        MixValue(hash, stamp->file);
        MixValue(hash, stamp->size);
        MixValue(hash, stamp->modifiedSeconds);
        MixValue(hash, stamp->modifiedNanoseconds);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // The lowest four bits go last: a hash of 0x1f ends in "1f" after fourteen zeros.
    for (size_t i = 0; i < 16; ++i)
        text[15 - i] = kDigits[(hash >> (4 * i)) & 0xF];
    return text;
}

std::string PageStamps::Note(const std::string &requestPath, std::vector<std::string> nativePaths) {
    // Must come before the move below empties nativePaths; the files are also looked up without
    // holding the lock.
    std::string stamp = StampOfFiles(nativePaths);
    std::lock_guard<std::mutex> lock(mutex_);
    auto [at, added] = pages_.insert_or_assign(requestPath, std::move(nativePaths));
    // A page noted again gets its new file list but keeps its place in noted_, so each key is
    // queued once.
    if (added) {
        noted_.push_back(requestPath);
        if (noted_.size() > kMaxPages) {
            pages_.erase(noted_.front());
            noted_.pop_front();
        }
    }
    return stamp;
}

std::string PageStamps::Compare(const std::string &requestPath, std::string_view since) const {
    std::vector<std::string> files;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = pages_.find(requestPath);
        if (found == pages_.end()) return "unknown";
        // Copied so that the lock is released before the files are looked up.
        files = found->second;
    }
    // Compared with the asking browser's own stamp, so two browsers showing different states each
    // get the right answer.
    return StampOfFiles(files) == since ? "same" : "changed";
}

std::string ReloadScriptTag(std::string_view requestPath, std::string_view stamp) {
    return "<script src=\"" + std::string(kReloadScriptPath) + "\" data-page=\"" + EscapeHtml(requestPath) +
           "\" data-stamp=\"" + EscapeHtml(stamp) + "\"></script>";
}

std::string_view ReloadScript() { return kScript; }

} // namespace florrim::host
