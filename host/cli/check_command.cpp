// florrim-host check: the site's pages judged without running the module's tags.
#include "host/cli/subcommands.h"

#include <iostream>

namespace florrim::host::cli {

int Check(const Common &common, SiteCheckOptions options, const std::string &pages) {
    options.region = common.region;
    options.stateFolder = StateFolderOf(common);
    options.modulePath = ModulePathOf(common);
    if (!pages.empty()) options.pageExtensions = PageExtensionsOf(pages);
    return CheckSite(options, std::cout, std::cerr);
}

} // namespace florrim::host::cli
