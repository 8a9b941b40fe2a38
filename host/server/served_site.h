// What one run of florrim-host serve opens before anything is served: the site, the address, the module, the
// preferences, the admin gate and the access log.
#ifndef FLORRIM_HOST_SERVER_SERVED_SITE_H
#define FLORRIM_HOST_SERVER_SERVED_SITE_H

#include "host/loaded_module.h"
#include "host/preference_cache.h"
#include "host/server/access_log.h"
#include "host/server/admin_page.h"
#include "host/server/http_server.h"
#include "host/server/site_map.h"

#include <memory>
#include <string>

namespace florrim::host {

// Opened in turn; the module reads the site as its confinement root once, at its start.
struct ServedSite {
    SiteMap map;
    std::string host;
    int port = 0;
    LoadedModule module;
    std::unique_ptr<PreferenceCache> preferences;
    std::unique_ptr<AdminGate> gate;
    AccessLog log;

    // False with what went wrong, in words for the operator.
    bool Open(const ServeOptions &options, std::string &error);
};

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_SERVED_SITE_H
