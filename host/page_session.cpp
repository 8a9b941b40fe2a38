// PageSession: tag runs, the preferences form, and the answers from the stores.
#include "host/page_session.h"

#include "host/attribute_use.h"
#include "host/page_include.h"
#include "host/text.h"

#include "foundation/ascii.h"

namespace florrim::host {

namespace {

constexpr size_t kReadAnswersKept = 4096;

// The module's tags that only read: they change no folder, file or link.
bool ReadsOnly(std::string_view tag) {
    return EqualsIgnoringCase(tag, "quibGetFileInfo") || EqualsIgnoringCase(tag, "quibIncludeFile") ||
           EqualsIgnoringCase(tag, "quibListFolder");
}

} // namespace

PageSession::PageSession(const LoadedModule &module, PreferenceStore &preferences, const SiteResolver *resolver)
    : module_(module), preferences_(preferences), resolver_(resolver) {}

PageSession::~PageSession() {
    // Blocks the module keeps past the page (or frees outside it) are its own
    // affair; the budget must not stay taken by them.
    if (budget_ != nullptr && largeHeld_ > 0) budget_->Give(largeHeld_);
}

void *PageSession::Allocate(uint32_t byteCount) {
    if (budget_ == nullptr || byteCount < MemoryBudget::kLargeBlock) return HostSession::Allocate(byteCount);
    const auto deadline = deadline_.value_or(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (!budget_->Take(byteCount, largeHeld_, deadline)) return nullptr;
    void *block = HostSession::Allocate(byteCount);
    if (block == nullptr) {
        budget_->Give(byteCount);
        return nullptr;
    }
    largeBlocks_.emplace(block, byteCount);
    largeHeld_ += byteCount;
    return block;
}

void PageSession::Release(void *block) {
    if (!largeBlocks_.empty()) {
        auto found = largeBlocks_.find(block);
        if (found != largeBlocks_.end()) {
            budget_->Give(found->second);
            largeHeld_ -= found->second;
            largeBlocks_.erase(found);
        }
    }
    HostSession::Release(block);
}

std::string PageSession::PreferencesForm(uint32_t *result) {
    outcome_ = TagOutcome{};
    const uint32_t answer = Send(module_.Entry(), QUIB_SELECTOR_GET_PREFERENCES);
    if (result != nullptr) *result = answer;
    return outcome_.output;
}

uint32_t PageSession::SavePreferences() {
    outcome_ = TagOutcome{};
    return Send(module_.Entry(), QUIB_SELECTOR_SAVE_PREFERENCES);
}

bool PageSession::IsModuleTag(std::string_view name, bool *container) const {
    const ModuleRegistrations::Tag *tag = module_.FindTag(name);
    if (tag == nullptr) return false;
    if (container != nullptr) *container = tag->kind == QUIB_TAG_KIND_CONTAINER;
    return true;
}

TagOutcome PageSession::RunModuleTagInto(const std::string &name, const Attributes &attributes,
                                         const std::optional<std::string> &body, PageSink &output) {
    if (stop_ && stop_()) {
        TagOutcome outcome;
        outcome.result = QUIB_RESULT_UNKNOWN_FAILURE;
        outcome.reports.push_back({"The page was stopped before this tag could run.", ""});
        return outcome;
    }
    if (deadline_ && (timedOut_ || std::chrono::steady_clock::now() >= *deadline_)) {
        timedOut_ = true;
        TagOutcome outcome;
        outcome.result = QUIB_RESULT_UNKNOWN_FAILURE;
        outcome.reports.push_back({"The page reached its time limit before this tag could run.",
                                   "Make the page do less work, or raise the server's render limit."});
        return outcome;
    }
    // Assigned member by member, so that the room of the last tag's attributes is used again.
    tag_.name = name;
    tag_.parameters = attributes;
    tag_.body = body;
    readingTag_ = ReadsOnly(name);
    if (!readingTag_) {
        readAnswers_.clear();
        readFolders_.clear();
    }
    cursor_.valid = false;
    outcome_ = TagOutcome{};
    output_ = &output;
    outcome_.result = Send(module_.Entry(), QUIB_SELECTOR_TAG);
    output_ = nullptr;
    tag_.name.clear();
    tag_.parameters.clear();
    tag_.body.reset();
    readingTag_ = false;
    if (std::string fault = TakeHostFault(); !fault.empty()) {
        const bool memory = fault.rfind("the host ran out of memory", 0) == 0;
        outcome_.reports.push_back(
            {"florrim-host: " + fault, memory ? "Make the tag's attributes or body smaller." : ""});
    }
    TagOutcome outcome = std::move(outcome_);
    // A tag that asked for nothing did not run (it is disabled): its
    // attributes are not misspelt, only unread. One that failed may have
    // stopped before it asked for them.
    if (!AskedParameterNames().empty()) {
        outcome.unusedAttributes = outcome.result == 0 ? UnusedAttributes(attributes, AskedParameterNames())
                                                       : MisspeltAttributes(attributes, AskedParameterNames());
    }
    // Asked last, as the request forgets the parameter names asked.
    if (debug_ && (outcome.result != 0 || !outcome.reports.empty())) outcome.debug = LastFailedCallLine();
    outcome_ = TagOutcome{};
    return outcome;
}

std::string PageSession::LastFailedCallLine() {
    std::string line;
    StringSink collect(line);
    output_ = &collect;
    const uint32_t answer = Send(module_.Entry(), QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL);
    output_ = nullptr;
    TakeHostFault(); // a fault here costs only the debugging line
    if (answer != QUIB_RESULT_OK) return {};
    // One line of the operator's log, whatever bytes the failed call's path holds.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return line;
}

TagOutcome PageSession::RunModuleTag(const std::string &name, const Attributes &attributes,
                                     const std::optional<std::string> &body) {
    std::string output;
    StringSink collect(output);
    TagOutcome outcome = RunModuleTagInto(name, attributes, body, collect);
    outcome.output = std::move(output);
    return outcome;
}

std::optional<std::string> PageSession::PageVariable(const std::string &name) const {
    if (std::optional<std::string> value = pageVariables_.Find(name)) return value;
    auto found = requestVariables_.find(name);
    if (found == requestVariables_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> PageSession::ModuleTagNames() const {
    std::vector<std::string> names;
    for (const ModuleRegistrations::Tag &tag : Tags())
        names.push_back(tag.name);
    return names;
}

void PageSession::ForEachVariableName(const std::function<void(std::string_view)> &visit) const {
    pageVariables_.ForEachName(visit);
    for (const auto &variable : requestVariables_)
        visit(variable.first);
}

std::optional<TagRunner::PagePlace> PageSession::ThisPage() const {
    if (resolver_ == nullptr) return std::nullopt;
    const std::string page = resolver_->Page().Text();
    return PagePlace{SitePathOf(resolver_->Root(), page), PageKey(page)};
}

bool PageSession::EnterInclude(const std::string &location, PagePlace &place, std::string &bytes, std::string &error) {
    if (resolver_ == nullptr) {
        error = "there is no page to include it in";
        return false;
    }
    OpenedInclude opened = OpenInclude(*resolver_, *Locations(), location);
    if (!opened.ok) {
        error = std::move(opened.error);
        return false;
    }
    place = {std::move(opened.shown), std::move(opened.key)};
    bytes = std::move(opened.bytes);
    included_.push_back(std::move(opened.locations));
    // The answers kept were read relative to the including file's folder.
    readAnswers_.clear();
    return true;
}

void PageSession::LeaveInclude() {
    if (!included_.empty()) included_.pop_back();
    readAnswers_.clear();
}

bool PageSession::IsVisitorVariable(const std::string &name) const {
    return TagRunner::IsVisitorVariable(name) || pageVariables_.HoldsVisitorValue(name);
}

uint32_t PageSession::OnWriteText(std::string_view bytes) {
    if (output_ != nullptr) {
        output_->Write(bytes.data(), bytes.size());
    } else {
        outcome_.output.append(bytes.data(), bytes.size());
    }
    return 0;
}

uint32_t PageSession::OnSetErrorInfo(std::string_view message, std::string_view suggestion) {
    // The module sends its reports HTML-escaped; the host keeps them as plain text (TagReport).
    outcome_.reports.push_back({DecodeBasicEntities(message), DecodeBasicEntities(suggestion)});
    return 0;
}

uint32_t PageSession::OnGetTagName(std::string &name) { return tag_.AnswerName(name); }

uint32_t PageSession::OnGetTagParameter(std::string_view name, uint32_t occurrence, std::string &value) {
    // The next occurrence of the name last asked for is searched from the last
    // one found; any other question from the first attribute. Matching is
    // TagInHand's: the name ignoring ASCII case.
    const bool following =
        cursor_.valid && occurrence == cursor_.occurrence + 1 && EqualsIgnoringCase(cursor_.name, name);
    size_t i = following ? cursor_.index + 1 : 0;
    uint32_t seen = following ? occurrence : 0;
    for (; i < tag_.parameters.size(); ++i) {
        if (!EqualsIgnoringCase(tag_.parameters[i].first, name) || seen++ != occurrence) continue;
        value = tag_.parameters[i].second;
        // In place, so that the name's room is used again from tag to tag.
        cursor_.name.assign(name);
        for (char &c : cursor_.name)
            c = AsciiLower(c);
        cursor_.occurrence = occurrence;
        cursor_.index = i;
        cursor_.valid = true;
        return 0;
    }
    return kStatusNoValue;
}

uint32_t PageSession::OnGetTagParameterAt(uint32_t index, std::string &name, std::string &value) {
    return tag_.AnswerParameterAt(index, name, value);
}

uint32_t PageSession::OnGetTagBody(std::string &body) { return tag_.AnswerBody(body); }

uint32_t PageSession::OnGetFormArgument(std::string_view name, uint32_t, std::string &value) {
    return AnswerValue(formArguments_, name, value);
}

uint32_t PageSession::OnSetPageVariable(std::string_view name, std::string_view value) {
    pageVariables_.Set(name, value, VisitorValueInTag());
    return 0;
}

uint32_t PageSession::OnGetPagePath(std::string &path) {
    if (resolver_ == nullptr) return kStatusNoValue;
    path = resolver_->PageModulePath();
    return 0;
}

uint32_t PageSession::OnResolveLocation(std::string_view location, std::string &path) {
    if (resolver_ == nullptr) return kStatusRefused;
    if (readingTag_) {
        auto known = readAnswers_.find(std::string(location));
        if (known != readAnswers_.end()) {
            path = known->second;
            return 0;
        }
    }
    // Bounded: a page of many different locations keeps the latest ones.
    if (readAnswers_.size() >= kReadAnswersKept) readAnswers_.clear();
    if (readFolders_.size() >= kReadAnswersKept) readFolders_.clear();
    Resolution resolution = Locations()->Resolve(location, readingTag_ ? &readFolders_ : nullptr);
    if (!resolution.ok) {
        // The module sends no report for a refusal; the host's own reason is
        // what the page author needs to see.
        outcome_.reports.push_back({resolution.reason,
                                    "Use a location inside the site, such as \"/folder/file.txt\" from "
                                    "the site root or \"file.txt\" beside the page."});
        return kStatusRefused;
    }
    path = resolution.modulePath;
    if (resolvedPaths_ != nullptr && resolvedPaths_->size() < kMaxNotedPaths)
        resolvedPaths_->push_back(std::move(resolution.nativePath));
    if (readingTag_) readAnswers_.emplace(std::string(location), path);
    return 0;
}

uint32_t PageSession::OnGetPreference(std::string_view name, std::string &value) {
    std::optional<std::string> stored = preferences_.Get(std::string(name));
    if (!stored) return kStatusNoValue;
    // Asked while a tag runs, "no" means the module will skip the tag; the
    // page's author hears of it instead of finding nothing in its place.
    if (PreferenceStore::Disables(*stored) && !tag_.name.empty()) {
        std::string warning = "<" + tag_.name + "> is disabled for region \"" + preferences_.Region() +
                              "\" and was not run (see florrim-host prefs show)";
        if (outcome_.warnings.empty() || outcome_.warnings.back() != warning) outcome_.warnings.push_back(warning);
    }
    value = *stored;
    return 0;
}

uint32_t PageSession::OnSetPreference(std::string_view name, std::string_view value) {
    preferences_.Set(std::string(name), std::string(value));
    return 0;
}

uint32_t PageSession::OnRemovePreference(std::string_view name) {
    preferences_.Remove(std::string(name));
    return 0;
}

} // namespace florrim::host
