// PageSession: one page's run through the process's module, answering every operation from its stores.
//
// The module is loaded and initialised once (host/loaded_module.h); a
// session lives as long as one page (or one preferences form) and holds what
// belongs to it alone: the form arguments, the page variables, the request's
// own variables, the resolver of the page's locations, the region's
// preferences and the render deadline. It answers the callbacks:
//   QWtS the output of the running tag, straight to the page's sink; QSEI
//   its reports; QTag the tag's name as written; QTPm QTPI its attributes (a
//   name may repeat; matched ignoring ASCII case); QTBd its body (none for
//   tags without one); QFAr the form arguments; QSPV the page variables of
//   the page being rendered; QUPa the page's own path in the module's form;
//   QRCP the SiteResolver (a refusal keeps its reason, shown with the tag's
//   failure); QGPr QSPr QRPr the region's PreferenceStore. The module's
//   registrations (which tags it has, and which are containers) drive the
//   page processor.
#ifndef FLORRIM_HOST_PAGE_SESSION_H
#define FLORRIM_HOST_PAGE_SESSION_H

#include "host/loaded_module.h"
#include "host/memory_budget.h"
#include "host/page_processor.h"
#include "host/preference_store.h"
#include "host/protocol.h"
#include "host/site_resolver.h"
#include "host/stores.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace florrim::host {

class PageSession : public HostSession, public TagRunner {
public:
    // The module must stay loaded while the session lives; resolver may be
    // null (no page: the preferences form), and then every location is refused.
    PageSession(const LoadedModule &module, PreferenceStore &preferences, const SiteResolver *resolver);
    ~PageSession() override;

    void SetFormArguments(std::map<std::string, std::string> arguments) { formArguments_ = std::move(arguments); }
    // Variables the page sees besides those the module sets (a request's
    // url.NAME and form.NAME); a variable the module set with the same name wins.
    void SetRequestVariables(std::map<std::string, std::string> variables) { requestVariables_ = std::move(variables); }
    // A tag that would start at or after the deadline fails instead of
    // running, so that a page that takes too long ends soon after its limit
    // (a tag already running is not interrupted).
    void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    bool TimedOut() const { return timedOut_; }
    // Once stop answers true (the page's output went past its limit, the
    // client is gone), every later tag fails instead of running.
    void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
    // The module's large blocks count against budget (shared by the pages of a
    // process) and wait for room until the deadline.
    void SetMemoryBudget(MemoryBudget *budget) { budget_ = budget; }
    // Notes the native path of every location the page's tags had resolved
    // (the files a page depends on, for serve --dev), the first kMaxNotedPaths of them.
    static constexpr size_t kMaxNotedPaths = 256;
    void NoteResolvedPaths(std::vector<std::string> *paths) { resolvedPaths_ = paths; }
    // After a module tag that failed, ask the module on the same thread which
    // system call failed (TagOutcome::debug); a module without the request gives none.
    void SetDebug(bool on) { debug_ = on; }

    // The region form as the module writes it (QGPr selector).
    std::string PreferencesForm(uint32_t *result);
    // Hands the form arguments to the module to store (QSPr selector).
    uint32_t SavePreferences();

    const std::vector<ModuleRegistrations::Tag> &Tags() const { return module_.Registrations().tags; }

    // TagRunner
    bool IsModuleTag(std::string_view name, bool *container) const override;
    TagOutcome RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                const std::optional<std::string> &body, PageSink &output) override;
    TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                            const std::optional<std::string> &body) override;
    std::optional<std::string> PageVariable(const std::string &name) const override;
    bool IsVisitorVariable(const std::string &name) const override;
    std::vector<std::string> ModuleTagNames() const override;
    void ForEachVariableName(const std::function<void(std::string_view)> &visit) const override;
    std::optional<PagePlace> ThisPage() const override;
    bool EnterInclude(const std::string &location, PagePlace &place, std::string &bytes, std::string &error) override;
    void LeaveInclude() override;

protected:
    // The module's text goes to the page as it is, without a copy for a call record.
    bool RecordsWrittenText() const override { return false; }
    uint32_t OnWriteText(std::string_view bytes) override;
    uint32_t OnSetErrorInfo(std::string_view message, std::string_view suggestion) override;
    uint32_t OnGetTagName(std::string &name) override;
    uint32_t OnGetTagParameter(std::string_view name, uint32_t occurrence, std::string &value) override;
    uint32_t OnGetTagParameterAt(uint32_t index, std::string &name, std::string &value) override;
    uint32_t OnGetTagBody(std::string &body) override;
    uint32_t OnGetFormArgument(std::string_view name, uint32_t extra, std::string &value) override;
    uint32_t OnSetPageVariable(std::string_view name, std::string_view value) override;
    uint32_t OnGetPagePath(std::string &path) override;
    uint32_t OnResolveLocation(std::string_view location, std::string &path) override;
    uint32_t OnGetPreference(std::string_view name, std::string &value) override;
    uint32_t OnSetPreference(std::string_view name, std::string_view value) override;
    uint32_t OnRemovePreference(std::string_view name) override;
    void *Allocate(uint32_t byteCount) override;
    void Release(void *block) override;

private:
    const LoadedModule &module_;
    PreferenceStore &preferences_;
    const SiteResolver *resolver_;
    // The resolvers of the included pages being rendered, innermost last: the
    // module's locations (QRCP) are resolved from the innermost one's folder.
    std::vector<std::unique_ptr<SiteResolver>> included_;
    const SiteResolver *Locations() const { return included_.empty() ? resolver_ : included_.back().get(); }

    NamedValues formArguments_;
    PageVariableStore pageVariables_;
    std::map<std::string, std::string> requestVariables_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool timedOut_ = false;
    std::function<bool()> stop_;
    MemoryBudget *budget_ = nullptr;
    std::vector<std::string> *resolvedPaths_ = nullptr;
    bool debug_ = false;
    std::string LastFailedCallLine();
    // The large blocks this page holds against the budget, and their sizes.
    std::map<void *, uint64_t> largeBlocks_;
    uint64_t largeHeld_ = 0;

    TagInHand tag_;
    // The answers given for locations while only tags that read ran since
    // (ReadsOnly): within that run no tag of the page changes a folder or a
    // link, so a location resolves as it did, and the pieces of its path are
    // not looked at again. A tag that may change the tree forgets them.
    // Whatever the host answers, the module finds the path beneath the site
    // root at the moment it uses it, as it does when a path changes between
    // the host's look and the module's.
    bool readingTag_ = false;
    std::unordered_map<std::string, std::string> readAnswers_;
    std::unordered_set<std::string> readFolders_; // native paths of the plain folders met on the way
    TagOutcome outcome_;
    PageSink *output_ = nullptr; // where QWtS goes while a tag runs; else outcome_.output
    // The last QTPm answered, so that asking for a repeated attribute's
    // occurrences one after another costs one pass over the attributes.
    struct ParameterCursor {
        std::string name; // lower case
        uint32_t occurrence = 0;
        size_t index = 0;
        bool valid = false;
    } cursor_;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_PAGE_SESSION_H
