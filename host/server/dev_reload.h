// serve --dev's reload: the stamp of the files each page read, and the script that asks whether it changed.
//
// After a page renders, the server notes the files it read (the page itself
// and every location its tags had resolved) under the request's path, and
// puts the script's tag, carrying the path and the stamp of those files,
// into the page. The script asks kChangesPath?page=PATH&since=STAMP once a
// second (backing off while the server does not answer) and reloads the page
// when the answer is "changed". Each question is answered at once from the
// files' stamps, on the event loop: a waiting browser holds no thread and no
// connection between its questions. The pages noted are bounded
// (kMaxPages, the oldest forgotten first); a page not known is "unknown",
// and the script keeps asking. The stamp of a file is its identity, size and
// modification time (os::StampOf), so a save that replaces the file counts.
#ifndef FLORRIM_HOST_SERVER_DEV_RELOAD_H
#define FLORRIM_HOST_SERVER_DEV_RELOAD_H

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

constexpr std::string_view kReloadScriptPath = "/_florrim/dev.js";
constexpr std::string_view kChangesPath = "/_florrim/changes";

// One text for the stamps of the files now (hexadecimal digits).
std::string StampOfFiles(const std::vector<std::string> &nativePaths);

class PageStamps {
public:
    static constexpr size_t kMaxPages = 1024;

    // Notes the files a render of the page at requestPath read; answers their stamp now.
    std::string Note(const std::string &requestPath, std::vector<std::string> nativePaths);
    // "changed", "same", or "unknown" for a page not noted.
    std::string Compare(const std::string &requestPath, std::string_view since) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> pages_;
    std::deque<std::string> noted_; // the keys of pages_, oldest first
};

// The script's tag for a page.
std::string ReloadScriptTag(std::string_view requestPath, std::string_view stamp);
// The script served at kReloadScriptPath.
std::string_view ReloadScript();

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_DEV_RELOAD_H
