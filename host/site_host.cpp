// SiteHost: module start and stop, tag runs, and the answers from the stores.
#include "host/site_host.h"

#include "host/attribute_use.h"
#include "host/text.h"

namespace florrim::host {

// Both arguments are kept without ownership and must outlive this host, since module calls made as
// late as the destructor can still reach them. A null resolver is allowed: the page path then has
// no value and every location is refused.
SiteHost::SiteHost(PreferenceStore &preferences, const SiteResolver *resolver)
    : preferences_(preferences), resolver_(resolver) {}

// Stopping here, not in a base destructor, matters: the terminate call can still call back into
// the overrides and stores of this class, which are intact only until this body ends.
SiteHost::~SiteHost() { Stop(); }

bool SiteHost::Start(const std::string &modulePath, std::string *error) {
    if (!module_.Load(modulePath, error)) return false;
    // Registrations arrive through OnRegisterTag during the Send below, so the list is emptied
    // first; a second Start would otherwise keep the earlier module's tags.
    tags_.clear();
    outcome_ = TagOutcome{};
    const uint32_t result = Send(module_.Entry(), QUIB_SELECTOR_INITIALISE);
    if (result != 0) {
        if (error != nullptr) {
            *error = "the module \"" + modulePath + "\" refused to initialise (it answered " + FourCCText(result) +
                     "; the host accepted every registration it was sent)";
        }
        module_.Unload();
        return false;
    }
    // Set only after the module accepted, so Stop sends no terminate to one that refused to
    // initialise.
    started_ = true;
    return true;
}

void SiteHost::Stop() {
    // Terminate has to go out before Unload, while the entry point is still loaded. Clearing the
    // flag makes a second Stop, such as the destructor's, send nothing.
    if (started_) Send(module_.Entry(), QUIB_SELECTOR_TERMINATE);
    started_ = false;
    module_.Unload();
}

// No tag is running, so output_ is null and OnWriteText gathers the form in outcome_.output. The
// text is returned whatever the module answered; pass result to tell a failure from an empty form.
std::string SiteHost::PreferencesForm(uint32_t *result) {
    outcome_ = TagOutcome{};
    const uint32_t answer = Send(module_.Entry(), QUIB_SELECTOR_GET_PREFERENCES);
    if (result != nullptr) *result = answer;
    return outcome_.output;
}

uint32_t SiteHost::SavePreferences() {
    outcome_ = TagOutcome{};
    return Send(module_.Entry(), QUIB_SELECTOR_SAVE_PREFERENCES);
}

// The first registration that matches wins, and container is left untouched when none does.
bool SiteHost::IsModuleTag(std::string_view name, bool *container) const {
    for (const Registration &tag : tags_) {
        if (EqualsIgnoringCase(tag.name, name)) {
            if (container != nullptr) *container = tag.kind == QUIB_TAG_KIND_CONTAINER;
            return true;
        }
    }
    return false;
}

TagOutcome SiteHost::RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                      const std::optional<std::string> &body, PageSink &output) {
    tag_ = TagInHand{name, attributes, body};
    // The cursor holds an index into the previous tag's attributes, which would point at the wrong
    // place in this one.
    cursor_.valid = false;
    outcome_ = TagOutcome{};
    output_ = &output;
    outcome_.result = Send(module_.Entry(), QUIB_SELECTOR_TAG);
    // The sink belongs to the caller and may be gone after this call, so the pointer is dropped as
    // soon as the module returns. Emptying tag_ also tells OnGetPreference that no tag is running.
    output_ = nullptr;
    tag_ = TagInHand{};
    // A fault of the host during the run becomes one more report, after the module's own. Report
    // text is HTML, hence the escaping here and the entity in the suggestion.
    if (std::string fault = TakeHostFault(); !fault.empty()) {
        const bool memory = fault.rfind("the host ran out of memory", 0) == 0;
        outcome_.reports.push_back(
            {EscapeHtml("florrim-host: " + fault), memory ? "Make the tag&#39;s attributes or body smaller." : ""});
    }
    TagOutcome outcome = std::move(outcome_);
    // A tag that asked for nothing did not run (it is disabled): its
    // attributes are not misspelt, only unread.
    if (!AskedParameterNames().empty()) outcome.unusedAttributes = UnusedAttributes(attributes, AskedParameterNames());
    outcome_ = TagOutcome{};
    return outcome;
}

TagOutcome SiteHost::RunModuleTag(const std::string &name, const Attributes &attributes,
                                  const std::optional<std::string> &body) {
    std::string output;
    StringSink collect(output);
    TagOutcome outcome = RunModuleTagInto(name, attributes, body, collect);
    // The text went to the collecting sink, not to outcome_.output, so it is put into the outcome
    // here.
    outcome.output = std::move(output);
    return outcome;
}

std::optional<std::string> SiteHost::PageVariable(const std::string &name) const { return pageVariables_.Find(name); }

// A variable counts either by its name or because the value stored under it was marked when
// OnSetPageVariable set it.
bool SiteHost::IsVisitorVariable(const std::string &name) const {
    return TagRunner::IsVisitorVariable(name) || pageVariables_.HoldsVisitorValue(name);
}

uint32_t SiteHost::OnWriteText(std::string_view bytes) {
    if (output_ != nullptr) {
        output_->Write(bytes.data(), bytes.size());
    } else {
        outcome_.output.append(bytes.data(), bytes.size());
    }
    return 0;
}

uint32_t SiteHost::OnSetErrorInfo(std::string_view message, std::string_view suggestion) {
    outcome_.reports.push_back({std::string(message), std::string(suggestion)});
    return 0;
}

uint32_t SiteHost::OnRegisterModuleName(std::string_view name) {
    moduleName_ = std::string(name);
    return 0;
}
uint32_t SiteHost::OnRegisterModuleVersion(std::string_view) { return 0; }
uint32_t SiteHost::OnRegisterModuleAuthor(std::string_view) { return 0; }
uint32_t SiteHost::OnRegisterVersionTracker(std::string_view) { return 0; }

// A repeated name is kept as a second entry, and the kind is stored unchecked; IsModuleTag reports
// anything but the container kind as not a container.
uint32_t SiteHost::OnRegisterTag(std::string_view name, uint32_t tagKind) {
    if (name.empty()) return kStatusBadArguments;
    tags_.push_back({std::string(name), tagKind});
    return 0;
}

uint32_t SiteHost::OnGetTagName(std::string &name) { return tag_.AnswerName(name); }

uint32_t SiteHost::OnGetTagParameter(std::string_view name, uint32_t occurrence, std::string &value) {
    // The next occurrence of the name last asked for is searched from the last
    // one found; any other question from the first attribute. Matching is
    // TagInHand's: the name ignoring ASCII case.
    const bool following =
        cursor_.valid && occurrence == cursor_.occurrence + 1 && EqualsIgnoringCase(cursor_.name, name);
    size_t i = following ? cursor_.index + 1 : 0;
    // Here seen counts the matches before i. With file=a, mode=x, FILE=b, asking for "file" 0
    // stops at index 0; asking for 1 then starts at index 1 with seen 1, passes mode and answers
    // b.
    uint32_t seen = following ? occurrence : 0;
    for (; i < tag_.parameters.size(); ++i) {
        // The count grows only when the name matches, because the right side of the || is not
        // evaluated otherwise.
        if (!EqualsIgnoringCase(tag_.parameters[i].first, name) || seen++ != occurrence) continue;
        value = tag_.parameters[i].second;
        // Only a hit moves the cursor; a miss leaves it at the last attribute found.
        cursor_ = {LowerAscii(name), occurrence, i, true};
        return 0;
    }
    return kStatusNoValue;
}

uint32_t SiteHost::OnGetTagParameterAt(uint32_t index, std::string &name, std::string &value) {
    return tag_.AnswerParameterAt(index, name, value);
}

uint32_t SiteHost::OnGetTagBody(std::string &body) { return tag_.AnswerBody(body); }

uint32_t SiteHost::OnGetFormArgument(std::string_view name, uint32_t, std::string &value) {
    return AnswerValue(formArguments_, name, value);
}

uint32_t SiteHost::OnSetPageVariable(std::string_view name, std::string_view value) {
    // The store is not emptied between tags, so PageVariable can answer with what an earlier tag
    // set.
    pageVariables_.Set(name, value, VisitorValueInTag());
    return 0;
}

uint32_t SiteHost::OnGetPagePath(std::string &path) {
    if (resolver_ == nullptr) return kStatusNoValue;
    path = resolver_->PageModulePath();
    return 0;
}

uint32_t SiteHost::OnResolveLocation(std::string_view location, std::string &path) {
    // Without a resolver the refusal carries no report, unlike the one below.
    if (resolver_ == nullptr) return kStatusRefused;
    Resolution resolution = resolver_->Resolve(location);
    if (!resolution.ok) {
        // The module sends no report for a refusal; the host's own reason is
        // what the page author needs to see.
        outcome_.reports.push_back({EscapeHtml(resolution.reason),
                                    "Use a location inside the site, such as &quot;/folder/file.txt&quot; from "
                                    "the site root or &quot;file.txt&quot; beside the page."});
        return kStatusRefused;
    }
    path = resolution.modulePath;
    return 0;
}

uint32_t SiteHost::OnGetPreference(std::string_view name, std::string &value) {
    std::optional<std::string> stored = preferences_.Get(std::string(name));
    if (!stored) return kStatusNoValue;
    // Asked while a tag runs, "no" means the module will skip the tag; the
    // page's author hears of it instead of finding nothing in its place.
    if (PreferenceStore::Disables(*stored) && !tag_.name.empty()) {
        // Unlike the reports, this is plain text with bare angle brackets, so it needs escaping
        // before it goes into HTML.
        std::string warning = "<" + tag_.name + "> is disabled for region \"" + preferences_.Region() +
                              "\" and was not run (see florrim-host prefs show)";
        // Within one tag the wording cannot differ, so comparing with the last warning is enough
        // to give one per tag, however many preferences say no.
        if (outcome_.warnings.empty() || outcome_.warnings.back() != warning) outcome_.warnings.push_back(warning);
    }
    // The stored value is still handed over; skipping the tag is left to the module.
    value = *stored;
    return 0;
}

uint32_t SiteHost::OnSetPreference(std::string_view name, std::string_view value) {
    preferences_.Set(std::string(name), std::string(value));
    return 0;
}

uint32_t SiteHost::OnRemovePreference(std::string_view name) {
    preferences_.Remove(std::string(name));
    return 0;
}

} // namespace florrim::host
