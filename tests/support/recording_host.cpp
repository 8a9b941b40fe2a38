// RecordingHost: stores, answers, scripted faults, host-memory accounting and the call log.
#include "tests/support/recording_host.h"

#include "host/module_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace florrim::test {

namespace {

using florrim::host::AnswerValue;
using florrim::host::FindValue;
using florrim::host::Intervention;

// One loaded copy per path for the whole test program.
QUIBEntry LoadShared(const std::string &path, std::string *error) {
    // The map owns the libraries, so an entry point stays valid after the host that asked for it
    // is gone, and state inside the module carries over from one host to the next. A failed load
    // isn't remembered: the next host with that path tries again.
    static std::map<std::string, std::unique_ptr<florrim::host::ModuleLibrary>> libraries;
    auto found = libraries.find(path);
    if (found != libraries.end()) return found->second->Entry();
    auto library = std::make_unique<florrim::host::ModuleLibrary>();
    if (!library->Load(path, error)) return nullptr;
    QUIBEntry entry = library->Entry();
    libraries.emplace(path, std::move(library));
    return entry;
}

} // namespace

std::string RecordingHost::DefaultModulePath() { return FLORRIM_MODULE_PATH; }

RecordingHost::RecordingHost(std::string modulePath) {
    std::string error;
    entry_ = LoadShared(modulePath, &error);
    // ADD_FAILURE marks the test as failed but doesn't end it, so the null entry_ has to be
    // handled in Request.
    if (entry_ == nullptr) ADD_FAILURE() << error;
}

RecordingHost::~RecordingHost() = default;

// All requests pass through here. The serial number is raised and the per-request views are
// emptied before the module runs, because the callbacks made during Send fill those views and
// Allocate stamps each block with the serial. Stores, faults, allCalls_ and allOutput_ are left
// alone.
uint32_t RecordingHost::Request(uint32_t selector) {
    ++requestSerial_;
    calls_.clear();
    output_.clear();
    reports_.clear();
    memory_ = MemoryCounts{};
    if (entry_ == nullptr) return florrim::host::kStatusUnknownOperation;
    uint32_t result = HostSession::Send(entry_, selector, useMemoryFunctions_);
    // Counts only blocks from this request. If the module takes 100 and 20 bytes and gives back
    // the 20, memory_ shows 2 allocations, 1 free, 120 bytes allocated, and 1 block of 100 bytes
    // outstanding. Blocks kept from earlier requests appear only in BlocksOutstanding and
    // BytesOutstanding.
    for (const auto &[block, info] : blocks_) {
        if (info.request == requestSerial_) {
            ++memory_.blocksOutstanding;
            memory_.bytesOutstanding += info.size;
        }
    }
    return result;
}

uint32_t RecordingHost::Initialise() {
    // Cleared before sending, so that what the getters show afterwards was registered by this
    // request and not left over from an earlier one.
    moduleName_.clear();
    moduleVersion_.clear();
    moduleAuthor_.clear();
    versionTracker_.clear();
    tags_.clear();
    return Request(QUIB_SELECTOR_INITIALISE);
}

uint32_t RecordingHost::RunTag(std::string_view tagName) {
    // Only the name changes; parameters and body set before still apply, and they stay for the
    // next tag unless cleared.
    tag_.name = std::string(tagName);
    return Request(QUIB_SELECTOR_TAG);
}

uint32_t RecordingHost::ShowPreferencesForm() { return Request(QUIB_SELECTOR_GET_PREFERENCES); }
uint32_t RecordingHost::SavePreferencesForm() { return Request(QUIB_SELECTOR_SAVE_PREFERENCES); }
uint32_t RecordingHost::Terminate() { return Request(QUIB_SELECTOR_TERMINATE); }
uint32_t RecordingHost::Send(uint32_t selector) { return Request(selector); }

void RecordingHost::SetParameter(std::string name, std::string value) {
    // Appends even when the name is already there, since a tag may carry the same parameter
    // several times. SetParameters replaces the whole list instead.
    tag_.parameters.emplace_back(std::move(name), std::move(value));
}
void RecordingHost::SetParameters(std::vector<std::pair<std::string, std::string>> parameters) {
    tag_.parameters = std::move(parameters);
}
void RecordingHost::ClearParameters() { tag_.parameters.clear(); }
void RecordingHost::SetBody(std::string body) { tag_.body = std::move(body); }
void RecordingHost::ClearBody() { tag_.body.reset(); }
void RecordingHost::SetPagePath(std::string path) { pagePath_ = std::move(path); }
void RecordingHost::ClearPagePath() { pagePath_.reset(); }

void RecordingHost::SetPreference(std::string name, std::string value) {
    preferences_[std::move(name)] = std::move(value);
}
void RecordingHost::ClearPreferences() { preferences_.clear(); }
std::optional<std::string> RecordingHost::Preference(const std::string &name) const {
    return FindValue(preferences_, name);
}
void RecordingHost::SetFormArgument(std::string name, std::string value) {
    formArguments_[std::move(name)] = std::move(value);
}
void RecordingHost::ClearFormArguments() { formArguments_.clear(); }
std::optional<std::string> RecordingHost::PageVariable(const std::string &name) const {
    return pageVariables_.Find(name);
}

// An empty Resolver brings back the default, in which OnResolveLocation answers the location
// unchanged.
void RecordingHost::SetResolver(Resolver resolver) { resolver_ = std::move(resolver); }
void RecordingHost::RefuseLocations() {
    // The empty optional is what OnResolveLocation turns into kStatusRefused.
    resolver_ = [](const std::string &) { return std::optional<std::string>(); };
}

void RecordingHost::AnswerBufferTooSmall(uint32_t operation, int times) {
    // Faults for one operation queue up and are used in the order they were scripted.
    // AnswerBufferTooSmall(op, 2) followed by Refuse(op) makes two calls too small and refuses the
    // third. A fault with times = -1 never leaves the front, so those behind it don't get their
    // turn.
    faults_[operation].push_back({{Intervention::Kind::BufferTooSmall, 0}, times});
}
void RecordingHost::Refuse(uint32_t operation, uint32_t status, int times) {
    faults_[operation].push_back({{Intervention::Kind::Fail, status}, times});
}
// Drops scripted answers and allocation failures alike; allocationNumber_ runs on, as later
// failure points are reckoned from it.
void RecordingHost::ClearFaults() {
    faults_.clear();
    failAllocationAt_.reset();
    failLaterAllocations_ = false;
}
void RecordingHost::FailAllocation(uint32_t k) {
    // k is turned into an absolute number: after 5 allocations, k = 1 gives 6, the next one. Once
    // the counter has passed that number, allocations succeed again. Each call replaces the
    // previous allocation failure, including one set by FailAllocationsFrom.
    failAllocationAt_ = allocationNumber_ + k;
    failLaterAllocations_ = false;
}
void RecordingHost::FailAllocationsFrom(uint32_t k) {
    failAllocationAt_ = allocationNumber_ + k;
    // After 5 allocations, k = 2 makes the 7th and all later ones fail until ClearFaults or
    // FailAllocation resets this.
    failLaterAllocations_ = true;
}

// Returns copies, so the result outlasts the next request, which empties calls_.
std::vector<Call> RecordingHost::CallsOf(uint32_t operation) const {
    std::vector<Call> found;
    for (const Call &call : calls_) {
        if (call.operation == operation) found.push_back(call);
    }
    return found;
}

std::string RecordingHost::Operations() const {
    std::string text;
    for (const Call &call : calls_) {
        if (!text.empty()) text += ' ';
        text += florrim::host::FourCCText(call.operation);
    }
    return text;
}

// Adds up live blocks whichever request they came from, unlike memory_.bytesOutstanding.
uint64_t RecordingHost::BytesOutstanding() const {
    uint64_t bytes = 0;
    for (const auto &[block, info] : blocks_)
        bytes += info.size;
    return bytes;
}

// ---- Answers ----

uint32_t RecordingHost::OnWriteText(std::string_view bytes) {
    // The explicit length keeps zero bytes. output_ starts empty with each request, while
    // allOutput_ keeps growing.
    output_.append(bytes.data(), bytes.size());
    allOutput_.append(bytes.data(), bytes.size());
    return 0;
}

uint32_t RecordingHost::OnSetErrorInfo(std::string_view message, std::string_view suggestion) {
    reports_.push_back({std::string(message), std::string(suggestion)});
    return 0;
}

uint32_t RecordingHost::OnRegisterModuleName(std::string_view name) {
    moduleName_ = std::string(name);
    return 0;
}
uint32_t RecordingHost::OnRegisterModuleVersion(std::string_view version) {
    moduleVersion_ = std::string(version);
    return 0;
}
uint32_t RecordingHost::OnRegisterModuleAuthor(std::string_view author) {
    moduleAuthor_ = std::string(author);
    return 0;
}
uint32_t RecordingHost::OnRegisterVersionTracker(std::string_view address) {
    versionTracker_ = std::string(address);
    return 0;
}
uint32_t RecordingHost::OnRegisterTag(std::string_view name, uint32_t tagKind) {
    // Each registration adds an entry, so a tag registered twice shows up twice; the name,
    // version, author and tracker keep only the last value.
    tags_.push_back({std::string(name), tagKind});
    return 0;
}

uint32_t RecordingHost::OnGetTagName(std::string &name) { return tag_.AnswerName(name); }

uint32_t RecordingHost::OnGetTagParameter(std::string_view name, uint32_t occurrence, std::string &value) {
    return tag_.AnswerParameter(name, occurrence, value);
}

uint32_t RecordingHost::OnGetTagParameterAt(uint32_t index, std::string &name, std::string &value) {
    return tag_.AnswerParameterAt(index, name, value);
}

uint32_t RecordingHost::OnGetTagBody(std::string &body) { return tag_.AnswerBody(body); }

// The unnamed argument plays no part in the lookup.
uint32_t RecordingHost::OnGetFormArgument(std::string_view name, uint32_t, std::string &value) {
    return AnswerValue(formArguments_, name, value);
}

uint32_t RecordingHost::OnSetPageVariable(std::string_view name, std::string_view value) {
    pageVariables_.Set(name, value);
    return 0;
}

uint32_t RecordingHost::OnGetPagePath(std::string &path) {
    // Unset and empty differ: a page path set to "" is answered with status 0.
    if (!pagePath_) return kStatusNoValue;
    path = *pagePath_;
    return 0;
}

uint32_t RecordingHost::OnResolveLocation(std::string_view location, std::string &path) {
    if (!resolver_) {
        path = std::string(location);
        return 0;
    }
    std::optional<std::string> answer = resolver_(std::string(location));
    if (!answer) return kStatusRefused;
    path = *answer;
    return 0;
}

uint32_t RecordingHost::OnGetPreference(std::string_view name, std::string &value) {
    return AnswerValue(preferences_, name, value);
}

uint32_t RecordingHost::OnSetPreference(std::string_view name, std::string_view value) {
    preferences_[std::string(name)] = std::string(value);
    return 0;
}

uint32_t RecordingHost::OnRemovePreference(std::string_view name) {
    // Erasing a name that isn't stored does nothing, so removal succeeds either way.
    preferences_.erase(std::string(name));
    return 0;
}

// ---- Faults, log, memory ----

Intervention RecordingHost::BeforeOperation(uint32_t operation) {
    auto found = faults_.find(operation);
    if (found == faults_.end() || found->second.empty()) return {};
    Fault &fault = found->second.front();
    // Copied first, because the erase below destroys the Fault that the reference points to.
    Intervention intervention = fault.intervention;
    // With times = 2 the first call lowers remaining to 1 and the second to 0, which removes the
    // fault. A negative count is never lowered, so that fault stays.
    if (fault.remaining > 0 && --fault.remaining == 0) found->second.erase(found->second.begin());
    return intervention;
}

void RecordingHost::AfterOperation(const CallRecord &record) {
    // The same record goes to both logs, but Request empties calls_ each time.
    calls_.push_back(record);
    allCalls_.push_back(record);
}

void *RecordingHost::Allocate(uint32_t byteCount) {
    // Refused attempts count too, which keeps the numbers used by FailAllocation in step with what
    // the module asked for.
    ++allocationNumber_;
    if (failAllocationAt_ && (allocationNumber_ == *failAllocationAt_ ||
                              (failLaterAllocations_ && allocationNumber_ > *failAllocationAt_))) {
        ++memory_.failedAllocations;
        return nullptr;
    }
    void *block = HostSession::Allocate(byteCount);
    // A null from the base class is passed on without being counted; failedAllocations covers
    // scripted failures only.
    if (block == nullptr) return nullptr;
    // The size and the serial let Request and BytesOutstanding work out what is still held.
    blocks_[block] = {byteCount, requestSerial_};
    ++memory_.allocations;
    memory_.bytesAllocated += byteCount;
    return block;
}

void RecordingHost::Release(void *block) {
    auto found = blocks_.find(block);
    if (found == blocks_.end()) {
        ++memory_.unknownFrees;
    } else {
        blocks_.erase(found);
        // Counted in the request that gives the block back, even if an earlier one took it, so
        // frees can exceed allocations within one request.
        ++memory_.frees;
    }
    HostSession::Release(block);
}

} // namespace florrim::test
