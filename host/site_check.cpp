// The site check's flow: the site opened, its pages found, each read through the dry runner, the findings written.
#include "host/site_check.h"

#include "host/check_findings.h"
#include "host/dry_runner.h"
#include "host/loaded_module.h"
#include "host/native_path.h"
#include "host/os_environment.h"
#include "host/os_files.h"
#include "host/os_library.h"
#include "host/page_processor.h"
#include "host/page_runner.h"
#include "host/preference_store.h"
#include "host/site_pages.h"
#include "host/site_resolver.h"

#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

namespace florrim::host {

namespace {

class DiscardingSink : public PageSink {
public:
    void Write(const char *, size_t) override {}
};

// A mistake is told once: a tag in a loop is judged once per round, and an included page once per page
// that includes it.
using Told = std::set<std::tuple<std::string, size_t, size_t, bool, std::string>>;

// One page read as render reads it, with the dry runner in the module's place; what the processor reports is
// the page's findings.
void CheckPage(const LoadedModule &module, const SiteResolver &site, const std::string &siteShown,
               const PreferenceStore &preferences, const PageToCheck &page, Told &told,
               std::vector<SiteFinding> &findings) {
    os::FileContents contents = os::ReadRegularFile(page.native, UINT64_MAX);
    if (contents.status != os::FileContents::Status::Ok) {
        const std::string why = contents.status == os::FileContents::Status::Missing  ? "there is no such file"
                                : contents.status == os::FileContents::Status::Folder ? "it is a folder"
                                                                                      : contents.why;
        findings.push_back({page.shown, 0, 0, false, "cannot read the page: " + why});
        return;
    }
    SiteResolver resolver;
    std::string error;
    if (!resolver.OpenBeside(site, page.native, &error)) {
        findings.push_back({page.shown, 0, 0, false, error});
        return;
    }
    std::unique_ptr<TagRunner> runner = MakeDryRunner(module, resolver, preferences, contents.bytes);
    PageProcessor processor(*runner, false);
    processor.SetPostPage(IsPostPage(NativePath::FromText(page.native).Name()));
    DiscardingSink nowhere;
    for (const Failure &failure : processor.Render(contents.bytes, nowhere)) {
        // What the placeholder itself made a host tag refuse says nothing of the page.
        if (HoldsUnknown(failure.message)) continue;
        // A mistake in an included page is placed in that file, as an editor opens it.
        std::string inSite = failure.file.empty() ? std::string() : failure.file.substr(1);
        for (char &c : inSite)
            if (c == '/') c = os::PathSeparator();
        const std::string file = failure.file.empty() ? page.shown : JoinShown(siteShown, inSite);
        SiteFinding finding{file, failure.line, failure.column, failure.warning, FindingMessage(failure)};
        if (told.emplace(finding.file, finding.line, finding.column, finding.warning, finding.message).second)
            findings.push_back(std::move(finding));
    }
}

} // namespace

int CheckSite(const SiteCheckOptions &options, std::ostream &out, std::ostream &err) {
    constexpr int kFound = 1, kUnusable = 2;
    auto complain = [&err](const std::string &what) { err << "florrim-host: " << what << "\n"; };

    const std::string siteNative = os::NativePath(options.site.empty() ? std::string(".") : options.site);
    SiteResolver site;
    std::string error;
    if (!site.Open(siteNative, NativePath::FromText(siteNative).Child("index.html").Text(), &error)) {
        complain(error);
        return kUnusable;
    }

    std::vector<PageToCheck> pages;
    std::vector<SiteFinding> findings;
    if (!FindPagesToCheck(options, site, siteNative, pages, findings, error)) {
        complain(error);
        return kUnusable;
    }

    PreferenceStore preferences;
    if (!preferences.Load(options.stateFolder, options.region, &error)) {
        complain(error);
        return kUnusable;
    }
    // As for render: should the module ever touch a file, it stays beneath the site.
    if (!os::SetProcessVariable(os::kConfinementRootVariable, site.RealRoot().Text())) {
        complain("cannot pass the site root to the module");
        return kUnusable;
    }
    LoadedModule module;
    if (!module.Load(options.modulePath, &error)) {
        complain(error);
        return kUnusable;
    }
    Told told;
    for (const PageToCheck &page : pages)
        CheckPage(module, site, options.site, preferences, page, told, findings);
    module.Unload();

    WriteFindings(findings, options.json, out);
    return findings.empty() ? 0 : kFound;
}

} // namespace florrim::host
