// What one run of florrim-host serve opens, in turn, before anything is served; the listen address read.
#include "host/server/served_site.h"

#include "host/os_environment.h"
#include "host/os_files.h"

#include <optional>

namespace florrim::host {

namespace {

bool SplitListen(const std::string &listen, std::string &host, int &port) {
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) return false;
    host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string digits = listen.substr(colon + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(digits);
    return port <= 65535;
}

} // namespace

bool ServedSite::Open(const ServeOptions &options, std::string &error) {
    if (!map.Open(options.site, options.pageExtensions,
                  SitePrivacy{options.privatePatterns, options.adminTokenFile, options.stateFolder}, &error)) {
        return false;
    }
    if (!SplitListen(options.listen, host, port)) {
        error = "--listen takes HOST:PORT, not \"" + options.listen + "\"";
        return false;
    }
    // The module confines every file operation to the site, as for render; it reads the root once, at its start.
    std::optional<std::string> realRoot = os::RealPath(map.Root());
    if (!realRoot || !os::SetProcessVariable(os::kConfinementRootVariable, *realRoot)) {
        error = "cannot set the confinement root to the site \"" + map.Root() + "\"";
        return false;
    }
    preferences = std::make_unique<PreferenceCache>(options.stateFolder, options.region);
    PreferenceStore probe;
    if (!preferences->Current(probe, &error)) return false;
    if (!module.Load(options.modulePath, &error)) return false;
    if (options.admin) {
        gate = std::make_unique<AdminGate>();
        if (!gate->Open(options.adminTokenFile, options.site, &error)) return false;
    }
    return log.Open(options.logFile, &error);
}

} // namespace florrim::host
