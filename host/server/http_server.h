// florrim-host serve: the site over HTTP/1.1 (cpp-httplib), pages rendered per request, the admin page.
#ifndef FLORRIM_HOST_SERVER_HTTP_SERVER_H
#define FLORRIM_HOST_SERVER_HTTP_SERVER_H

#include "host/server/site_map.h"

#include <cstddef>
#include <string>
#include <vector>

namespace florrim::host {

struct ServeOptions {
    std::string site;                      // native path of the site root
    std::string listen = "127.0.0.1:8080"; // HOST:PORT; port 0 takes a free one
    unsigned threads = 0;                  // 0: the machine's hardware threads
    std::string region = "default";
    std::string stateFolder; // native, resolved by the caller
    std::string modulePath;  // native, resolved by the caller
    std::string logFile;     // empty: standard output
    std::vector<std::string> pageExtensions{".html", ".htm"};
    bool quiet = false;
    bool admin = true;
    std::string adminTokenFile;
    // Never served (404), as well as names beginning with '.', the token file and the state folder.
    std::vector<std::string> privatePatterns = SitePrivacy().patterns;
    std::string user; // POSIX: the user to serve as once the port is bound; empty: stay as started
    unsigned renderLimitSeconds = 10;
    size_t maxBodyBytes = 1 << 20;
    size_t maxHeaderBytes = 32 * 1024;
    unsigned timeoutSeconds = 10; // reading a request, writing a response
};

// Serves until SIGINT or SIGTERM, then finishes the requests in flight.
// 0 after a requested stop; 2 when the site, state, module, log or address cannot be used.
int Serve(const ServeOptions &options);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_HTTP_SERVER_H
