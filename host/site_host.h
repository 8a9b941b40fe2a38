// SiteHost: the real host behind florrim-host, answering every operation from its stores.
//
// It loads a module, initialises it (a refused initialisation is an error
// that names the module), and answers the callbacks:
//   QWtS the output of the running tag, straight to the page's sink; QSEI its reports; QRMN QRMV QRMA QRVt
//   QRfT the registrations (the tags and their kinds drive the page
//   processor); QTag the tag's name as written; QTPm QTPI its attributes (a
//   name may repeat; matched ignoring ASCII case); QTBd its body (none for
//   tags without one); QFAr the form arguments; QSPV the page variables of
//   the page being rendered; QUPa the page's own path in the module's form;
//   QRCP the SiteResolver (a refusal keeps its reason, shown with the tag's
//   failure); QGPr QSPr QRPr the region's PreferenceStore.
#ifndef FLORRIM_HOST_SITE_HOST_H
#define FLORRIM_HOST_SITE_HOST_H

#include "host/module_loader.h"
#include "host/page_processor.h"
#include "host/preference_store.h"
#include "host/protocol.h"
#include "host/site_resolver.h"
#include "host/stores.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace florrim::host {

class SiteHost : public HostSession, public TagRunner {
public:
    SiteHost(PreferenceStore &preferences, const SiteResolver *resolver);
    ~SiteHost() override;

    // Loads the module and sends QIni; false and why when either fails.
    bool Start(const std::string &modulePath, std::string *error);
    // Sends QTrm and unloads.
    void Stop();

    void SetFormArguments(std::map<std::string, std::string> arguments) { formArguments_ = std::move(arguments); }

    // The region form as the module writes it (QGPr selector).
    std::string PreferencesForm(uint32_t *result);
    // Hands the form arguments to the module to store (QSPr selector).
    uint32_t SavePreferences();

    struct Registration {
        std::string name;
        uint32_t kind;
    };
    const std::vector<Registration> &Tags() const { return tags_; }
    const std::string &ModuleName() const { return moduleName_; }

    // TagRunner
    bool IsModuleTag(std::string_view name, bool *container) const override;
    TagOutcome RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                const std::optional<std::string> &body, PageSink &output) override;
    TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                            const std::optional<std::string> &body) override;
    std::optional<std::string> PageVariable(const std::string &name) const override;
    bool IsVisitorVariable(const std::string &name) const override;

protected:
    // The module's text goes to the page as it is, without a copy for a call record.
    bool RecordsWrittenText() const override { return false; }
    uint32_t OnWriteText(std::string_view bytes) override;
    uint32_t OnSetErrorInfo(std::string_view message, std::string_view suggestion) override;
    uint32_t OnRegisterModuleName(std::string_view name) override;
    uint32_t OnRegisterModuleVersion(std::string_view version) override;
    uint32_t OnRegisterModuleAuthor(std::string_view author) override;
    uint32_t OnRegisterVersionTracker(std::string_view address) override;
    uint32_t OnRegisterTag(std::string_view name, uint32_t tagKind) override;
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

private:
    PreferenceStore &preferences_;
    const SiteResolver *resolver_;
    ModuleLibrary module_;
    bool started_ = false;

    std::string moduleName_;
    std::vector<Registration> tags_;
    NamedValues formArguments_;
    PageVariableStore pageVariables_;

    TagInHand tag_;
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

#endif // FLORRIM_HOST_SITE_HOST_H
