// What florrim-host serve answers to each request: static files, pages, the admin page.
//
// Static files are answered where the request arrived (a file read by handle
// costs less than a hand-over); pages and the admin page run on the render
// workers, since the module's calls block. A page goes out as it is rendered:
// the first bytes are held back (up to kHeldBack), so that a small page
// leaves in one write with its length, and a larger one is sent in chunks as
// the module writes it, so memory per request is bounded by the largest
// single piece a tag writes, not by the page. A page's output past
// --max-page-output fails the request, a worker that runs out of memory
// fails its request alone, and neither ends the process.
//
// A visitor sees a failed tag as an inline note with its message only
// (page_reports.h). Under --dev the page keeps the operator's blocks, gets
// the panel of its warnings and failures and the reload script
// (dev_reload.h), served with its question from /_florrim/ on the event loop.
#ifndef FLORRIM_HOST_SERVER_SITE_ROUTES_H
#define FLORRIM_HOST_SERVER_SITE_ROUTES_H

#include "host/loaded_module.h"
#include "host/memory_budget.h"
#include "host/preference_cache.h"
#include "host/server/access_log.h"
#include "host/server/admin_page.h"
#include "host/server/dev_reload.h"
#include "host/server/exchange.h"
#include "host/server/http_server.h"
#include "host/server/site_map.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace florrim::host {

// Runs a task on a render worker.
using WorkerPost = std::function<void(std::function<void()>)>;

// Writes whole lines to standard error, lines from several threads never mixed.
void Complain(const std::string &what);
// The same for several lines at once (a page's failures), in one write, kept together.
void ComplainLines(const std::vector<std::string> &whats);

class SiteRoutes {
public:
    static constexpr size_t kHeldBack = 64 * 1024;

    SiteRoutes(const ServeOptions &options, SiteMap &map, AdminGate *gate, const LoadedModule &module,
               PreferenceCache &preferences, MemoryBudget &budget, WorkerPost post)
        : options_(options), map_(map), gate_(gate), module_(module), preferences_(preferences), budget_(budget),
          post_(std::move(post)) {}

    // Answers the request through the channel, now or from a worker.
    void Handle(std::shared_ptr<ServedRequest> request, std::shared_ptr<ResponseChannel> channel);

private:
    // Each route is defined in a file of its own (dev_route.cpp, static_file_route.cpp, page_route.cpp,
    // admin_route.cpp); the routing and what they share in site_routes.cpp.
    // serve --dev's own requests (the reload script and its question), answered here; false for any other.
    bool DevRequest(const ServedRequest &request, ResponseChannel &channel);
    // Runs a worker's part of a request; anything it throws fails that request (500, or cut short).
    void Guarded(const ServedRequest &request, ResponseChannel &channel, const std::function<void()> &work);
    void StaticFile(const ServedRequest &request, ResponseChannel &channel, const std::string &path);
    void Page(const ServedRequest &request, ResponseChannel &channel, const std::string &path);
    void Admin(const ServedRequest &request, ResponseChannel &channel);
    // The form of a POST; false when it was refused (and answered).
    bool FormOf(const ServedRequest &request, ResponseChannel &channel, std::map<std::string, std::string> &form);

    const ServeOptions &options_;
    SiteMap &map_;
    AdminGate *gate_;
    const LoadedModule &module_;
    PreferenceCache &preferences_;
    MemoryBudget &budget_;
    WorkerPost post_;
    std::mutex adminMutex_;
    PageStamps stamps_; // --dev: what each page read
};

// A plain-text answer, "TEXT\n".
void AnswerPlain(ResponseChannel &channel, int status, const std::string &text, HeaderList headers = {});

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_SITE_ROUTES_H
