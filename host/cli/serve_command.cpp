// florrim-host serve: the options completed from the common ones, then the site served over HTTP.
#include "host/cli/subcommands.h"

#include "host/os_library.h"

namespace florrim::host::cli {

int ServeSite(const Common &common, ServeOptions options, const std::string &site, const std::string &pages) {
    options.site = os::NativePath(site.empty() ? std::string(".") : site);
    options.region = common.region;
    options.stateFolder = StateFolderOf(common);
    options.modulePath = ModulePathOf(common);
    if (!pages.empty()) options.pageExtensions = PageExtensionsOf(pages);
    return Serve(options);
}

} // namespace florrim::host::cli
