// florrim-host serve: the site over HTTP/1.1, pages rendered per request, the admin page.
//
// Connections are served by an event loop (Boost.Beast over Asio) on a few
// threads, so a connection waiting for its request, or idle between
// requests, holds no thread; the module's calls block, so pages and the
// admin page run on the render workers (--threads).
#ifndef FLORRIM_HOST_SERVER_HTTP_SERVER_H
#define FLORRIM_HOST_SERVER_HTTP_SERVER_H

#include "host/server/site_map.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace florrim::host {

struct ServeOptions {
    std::string site;                      // native path of the site root
    std::string listen = "127.0.0.1:8080"; // HOST:PORT; port 0 takes a free one
    unsigned threads = 0;                  // render workers; 0: the machine's hardware threads
    std::string region = "default";
    std::string stateFolder; // native, resolved by the caller
    std::string modulePath;  // native, resolved by the caller
    std::string logFile;     // empty: standard output
    std::vector<std::string> pageExtensions{".html", ".htm"};
    bool quiet = false;
    // For a page author at work: each page's warnings and failures in a panel
    // at its end, and a page that changed reloads itself (site_routes.h).
    bool dev = false;
    // After a module tag that failed, the system call that failed in it, in the error log (never in the page).
    bool debug = false;
    bool admin = true;
    std::string adminTokenFile;
    // Never served (404), as well as names beginning with '.', the token file and the state folder.
    std::vector<std::string> privatePatterns = SitePrivacy().patterns;
    std::string user; // POSIX: the user to serve as once the port is bound; empty: stay as started
    unsigned renderLimitSeconds = 10;
    size_t maxBodyBytes = 1 << 20;
    size_t maxHeaderBytes = 32 * 1024;
    uint64_t maxPageOutputBytes = uint64_t(256) << 20; // a page's rendered bytes
    uint64_t memoryBudgetBytes = uint64_t(256) << 20;  // the module's large blocks at once (host/memory_budget.h)
    // A request's header must arrive whole within headerSeconds of its first
    // byte; its body within headerSeconds more, plus a second for every
    // bodyMinRate bytes it holds. A connection may idle keepAliveSeconds
    // between requests. A response's write must make progress every timeoutSeconds.
    unsigned headerSeconds = 20;
    unsigned bodyMinRate = 500;
    unsigned keepAliveSeconds = 5;
    unsigned timeoutSeconds = 10;
};

// Serves until SIGINT or SIGTERM, then finishes the requests in flight.
// 0 after a requested stop; 2 when the site, state, module, log or address cannot be used.
int Serve(const ServeOptions &options);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_HTTP_SERVER_H
