// RecordingHost: a host for tests that drives the built module through its export and logs every call.
//
// It loads the module library (by default the one this build made), sends
// real request records to ProcessQUIBRequest and answers all eighteen callback
// operations with the output-buffer protocol of host/protocol.h. It keeps what
// a host keeps (preferences, page variables, form arguments, the tag in hand:
// its name, parameters, body, the page path), answers from them as florrim-host
// does (host/stores.h), and records everything the module did, so that a test
// reads like this:
//
//   RecordingHost host;                       // loads FLORRIM_MODULE_PATH
//   ASSERT_EQ(host.Initialise(), 0u);         // QIni; registrations recorded
//   host.SetParameter("fileLocation", "C:\\site\\a.txt");
//   EXPECT_EQ(host.RunTag("quibIncludeFile"), 0u);   // QTag
//   EXPECT_EQ(host.Output(), "contents");     // all QWtS bytes of that request
//   EXPECT_TRUE(host.Reports().empty());      // QSEI message/suggestion pairs
//
// Requests. Every Send* call (Initialise, RunTag, ShowPreferencesForm,
// SavePreferencesForm, Terminate, Send) is one request. The per-request views
// (Calls, Output, Reports, Memory) describe the LAST request only; AllCalls and
// AllOutput keep everything since construction. Stores (preferences, page
// variables, form arguments, parameters, body, page path) persist across
// requests until changed.
//
// Answers, operation by operation:
//   QWtS  appends the bytes (zero bytes too) to the output.
//   QSEI  records a Report {message, suggestion}.
//   QRMN QRMV QRMA QRVt QRfT  record the registration (tags with their kind);
//         Initialise() clears earlier registrations first.
//   QTag  the name given to RunTag() exactly.
//   QTPm  the occurrence-th parameter (0 first) whose name equals the asked
//         name ignoring ASCII case; none -> kStatusNoValue.
//   QTPI  the parameter at that index of the list, as set; none -> kStatusNoValue.
//   QTBd  the body; no body set -> kStatusNoValue.
//   QFAr  the form argument of that exact name; none -> kStatusNoValue.
//   QSPV  stores the page variable (exact name).
//   QUPa  the page path; none set -> kStatusNoValue.
//   QRCP  the resolver's answer (default: the location unchanged); a refusal
//         (the resolver answers nullopt) -> kStatusRefused.
//   QGPr  the stored preference of that exact name; none -> kStatusNoValue.
//   QSPr  stores it; QRPr removes it (answers 0 even when absent).
//
// Faults. Scripted per operation for its next N calls (times = -1: all of them):
//   AnswerBufferTooSmall(op, n): answer QBtS with the needed count(s) of the
//     value it would have given, writing nothing else (twice in a row: n = 2).
//     For operations without an output buffer the call just answers QBtS.
//     When there is no value to give, the normal failure is answered and the
//     fault is used up all the same.
//   Refuse(op, status, n): answer status without doing anything.
//   FailAllocation(k): the k-th host allocation from now (1 = the next) answers
//     null; FailAllocationsFrom(k): that one and every later one.
//   UseMemoryFunctions(false): the following requests carry null hostAllocate
//     and hostFree (send Initialise() with it to make the module forget them).
//
// The log. Every callback is one Call (a CallRecord of host/protocol.h): the
// operation, the five raw arguments, the counts behind a2 and a4 on the way in
// and out (firstCountIn/Out, secondCountIn/Out: capacities and lengths as raw
// numbers), the value behind a5, the decoded input texts (with whether the
// byte at count - 1 was zero), the values answered, and the status.
//
// One loaded copy of each module path is shared by all RecordingHosts of the
// process and unloaded at exit, as a server would keep it. The memory
// functions in the record route to whichever host is sending, so host blocks
// are counted per host; Initialise() in each test stores them afresh.
#ifndef FLORRIM_TESTS_SUPPORT_RECORDING_HOST_H
#define FLORRIM_TESTS_SUPPORT_RECORDING_HOST_H

#include "host/protocol.h"
#include "host/stores.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace florrim::test {

using florrim::host::CallRecord;
using florrim::host::kStatusBadArguments;
using florrim::host::kStatusNoValue;
using florrim::host::kStatusRefused;
using Call = florrim::host::CallRecord;

struct Report {
    std::string message;
    std::string suggestion;
    bool operator==(const Report &other) const { return message == other.message && suggestion == other.suggestion; }
};

struct RegisteredTag {
    std::string name;
    uint32_t kind = 0;
};

// Host memory seen during one request.
struct MemoryCounts {
    uint32_t allocations = 0;       // blocks handed out
    uint32_t failedAllocations = 0; // answered null (scripted)
    uint32_t frees = 0;             // blocks given back
    uint32_t unknownFrees = 0;      // blocks this host never handed out
    uint64_t bytesAllocated = 0;
    uint32_t blocksOutstanding = 0; // handed out in the request and not given back
    uint64_t bytesOutstanding = 0;
};

class RecordingHost : public florrim::host::HostSession {
public:
    // Loads the module at modulePath; a load failure fails the current test
    // (ADD_FAILURE with the loader's diagnosis) and every request then answers
    // kStatusUnknownOperation without calling anything.
    explicit RecordingHost(std::string modulePath = DefaultModulePath());
    ~RecordingHost() override;

    static std::string DefaultModulePath();
    bool Loaded() const { return entry_ != nullptr; }

    // ---- Requests (each one clears the per-request views first) ----
    uint32_t Initialise();                     // QIni
    uint32_t RunTag(std::string_view tagName); // QTag, answering QTag with tagName
    uint32_t ShowPreferencesForm();            // QGPr selector: the form is in Output()
    uint32_t SavePreferencesForm();            // QSPr selector: reads the form arguments
    uint32_t Terminate();                      // QTrm
    uint32_t Send(uint32_t selector);          // any selector, e.g. QAct

    // ---- The tag in hand ----
    // Appends a name/value pair; a name may repeat (occurrence picks among them).
    void SetParameter(std::string name, std::string value);
    void SetParameters(std::vector<std::pair<std::string, std::string>> parameters);
    void ClearParameters();
    void SetBody(std::string body);
    void ClearBody();
    void SetPagePath(std::string path);
    void ClearPagePath();

    // ---- Stores ----
    void SetPreference(std::string name, std::string value);
    void ClearPreferences();
    std::optional<std::string> Preference(const std::string &name) const;
    const std::map<std::string, std::string> &Preferences() const { return preferences_; }
    void SetFormArgument(std::string name, std::string value);
    void ClearFormArguments();
    std::optional<std::string> PageVariable(const std::string &name) const;
    const florrim::host::PageVariableStore &PageVariables() const { return pageVariables_; }

    // ---- Location resolution (QRCP) ----
    // The resolver gets the location as the module sent it and answers the
    // server path, or nullopt to refuse. Default: identity.
    using Resolver = std::function<std::optional<std::string>(const std::string &location)>;
    void SetResolver(Resolver resolver);
    void RefuseLocations();

    // ---- Faults ----
    void AnswerBufferTooSmall(uint32_t operation, int times = 1);
    void Refuse(uint32_t operation, uint32_t status = kStatusRefused, int times = 1);
    void ClearFaults();
    void FailAllocation(uint32_t k);
    void FailAllocationsFrom(uint32_t k);
    void UseMemoryFunctions(bool use) { useMemoryFunctions_ = use; }

    // ---- What happened ----
    const std::vector<Call> &Calls() const { return calls_; } // last request
    std::vector<Call> CallsOf(uint32_t operation) const;      // last request, one operation
    const std::vector<Call> &AllCalls() const { return allCalls_; }
    // "QGPr QTag QWtS": the operations of the last request in order.
    std::string Operations() const;
    const std::string &Output() const { return output_; } // last request's QWtS bytes
    const std::string &AllOutput() const { return allOutput_; }
    const std::vector<Report> &Reports() const { return reports_; } // last request
    const MemoryCounts &Memory() const { return memory_; }          // last request
    uint64_t BytesOutstanding() const;                              // every live host block of this host
    uint32_t BlocksOutstanding() const { return static_cast<uint32_t>(blocks_.size()); }

    // Registrations of the last Initialise().
    const std::string &ModuleName() const { return moduleName_; }
    const std::string &ModuleVersion() const { return moduleVersion_; }
    const std::string &ModuleAuthor() const { return moduleAuthor_; }
    const std::string &VersionTracker() const { return versionTracker_; }
    const std::vector<RegisteredTag> &RegisteredTags() const { return tags_; }

protected:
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

    florrim::host::Intervention BeforeOperation(uint32_t operation) override;
    void AfterOperation(const CallRecord &record) override;
    void *Allocate(uint32_t byteCount) override;
    void Release(void *block) override;

private:
    struct Fault {
        florrim::host::Intervention intervention;
        int remaining; // -1: forever
    };
    struct Block {
        uint32_t size;
        uint32_t request;
    };

    uint32_t Request(uint32_t selector);

    QUIBEntry entry_ = nullptr;
    bool useMemoryFunctions_ = true;
    uint32_t requestSerial_ = 0;

    florrim::host::TagInHand tag_;
    std::optional<std::string> pagePath_;
    florrim::host::NamedValues preferences_;
    florrim::host::NamedValues formArguments_;
    florrim::host::PageVariableStore pageVariables_;
    Resolver resolver_;

    std::map<uint32_t, std::vector<Fault>> faults_;
    uint64_t allocationNumber_ = 0; // allocations asked for so far
    std::optional<uint64_t> failAllocationAt_;
    bool failLaterAllocations_ = false;
    std::map<void *, Block> blocks_;

    std::vector<Call> calls_, allCalls_;
    std::string output_, allOutput_;
    std::vector<Report> reports_;
    MemoryCounts memory_;
    std::string moduleName_, moduleVersion_, moduleAuthor_, versionTracker_;
    std::vector<RegisteredTag> tags_;
};

} // namespace florrim::test

#endif // FLORRIM_TESTS_SUPPORT_RECORDING_HOST_H
