// Finding the pages to check: the targets of the command line placed in the site, folders walked in name order.
#include "host/site_pages.h"

#include "host/item_kind.h"
#include "host/native_path.h"
#include "host/os_files.h"
#include "host/os_library.h"
#include "host/site_resolver.h"
#include "host/text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace florrim::host {

namespace {

namespace fs = std::filesystem;

// The pages beneath a folder, names beginning with '.' left out, links to folders not followed.
void FindPages(const std::string &shown, const std::string &native, const std::vector<std::string> &extensions,
               std::vector<PageToCheck> &pages, std::vector<SiteFinding> &findings) {
    std::error_code error;
    std::vector<std::pair<std::string, bool>> entries; // name, whether a folder to enter
    for (fs::directory_iterator it(fs::path(native), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kindError;
        const bool folder = it->is_directory(kindError) && !it->is_symlink(kindError);
        entries.emplace_back(name, folder);
    }
    if (error) {
        findings.push_back({shown, 0, 0, false, "cannot read the folder: " + error.message()});
        return;
    }
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, folder] : entries) {
        const std::string childNative = NativePath::FromText(native).Child(name).Text();
        if (folder) {
            FindPages(JoinShown(shown, name), childNative, extensions, pages, findings);
        } else if (HasExtension(name, extensions)) {
            pages.push_back({JoinShown(shown, name), childNative});
        }
    }
}

} // namespace

std::string JoinShown(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder == ".") return name;
    const char last = folder.back();
    if (last == '/' || last == os::PathSeparator()) return folder + name;
    return folder + os::PathSeparator() + name;
}

bool FindPagesToCheck(const SiteCheckOptions &options, const SiteResolver &site, const std::string &siteNative,
                      std::vector<PageToCheck> &pages, std::vector<SiteFinding> &findings, std::string &problem) {
    if (options.targets.empty()) FindPages(options.site, siteNative, options.pageExtensions, pages, findings);
    std::string error;
    for (const std::string &target : options.targets) {
        const std::string native = os::NativePath(target);
        const ItemKind kind = KindOnDisk(native);
        // A page or folder named outside the site is a mistake of the command line, not of a page.
        SiteResolver placed;
        const std::string inside = kind == ItemKind::Folder ? NativePath::FromText(native).Child("x").Text() : native;
        if (kind != ItemKind::Missing && !placed.OpenBeside(site, inside, &error)) {
            problem = "cannot check \"" + target + "\": it is not inside the site \"" + site.Root().Text() + "\"";
            return false;
        }
        switch (kind) {
        case ItemKind::Missing:
            problem = "cannot check \"" + target + "\": there is no such file or folder";
            return false;
        case ItemKind::Folder: FindPages(target, native, options.pageExtensions, pages, findings); break;
        case ItemKind::File: pages.push_back({target, native}); break;
        }
    }
    return true;
}

} // namespace florrim::host
