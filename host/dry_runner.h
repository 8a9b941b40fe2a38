// The dry runner: what florrim-host check puts in the module's place, judging each module tag and running none.
//
// It answers the page processor as a render's runner does, from the module's
// registrations and the site's files as they are now (host/site_check.h says
// what it judges). Every page variable holds a placeholder, and what was built
// from one is not judged.
#ifndef FLORRIM_HOST_DRY_RUNNER_H
#define FLORRIM_HOST_DRY_RUNNER_H

#include <memory>
#include <string>
#include <string_view>

namespace florrim::host {

class LoadedModule;
class PreferenceStore;
class SiteResolver;
class TagRunner;

// Whether the text holds the placeholder every page variable holds in a dry run.
bool HoldsUnknown(const std::string &value);

// A runner for one page, whose text `page` is: the counts of its loops are
// answered 1, so that each loop's body is judged once. The module, the
// page's resolver and the preferences must outlive it.
std::unique_ptr<TagRunner> MakeDryRunner(const LoadedModule &module, const SiteResolver &resolver,
                                         const PreferenceStore &preferences, std::string_view page);

} // namespace florrim::host

#endif // FLORRIM_HOST_DRY_RUNNER_H
