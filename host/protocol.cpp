// The host side of the callback protocol: the trampoline, argument decoding and the output-buffer answers.
// Kept whole: the table of operations, what each reads from its arguments and how it answers
// into the module's buffers are read together whenever one operation changes.
#include "host/protocol.h"

#include "host/os_memory.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace florrim::host {

namespace {

thread_local HostSession *currentSession = nullptr;

// Counts and a5 values may sit at any address the module chose; memcpy keeps
// the reads defined whatever their alignment.
std::optional<uint32_t> ReadWord(QUIBArgument address) {
    if (address == 0) return std::nullopt;
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const void *>(address), sizeof value);
    return value;
}

void WriteWord(QUIBArgument address, uint32_t value) {
    std::memcpy(reinterpret_cast<void *>(address), &value, sizeof value);
}

// An input text with terminator: count bytes of which the last is the zero.
bool ReadTerminatedText(QUIBArgument text, const std::optional<uint32_t> &count, std::string &out, bool &terminated) {
    if (text == 0 || !count || *count == 0) return false;
    const char *bytes = reinterpret_cast<const char *>(text);
    out.assign(bytes, *count - 1);
    terminated = bytes[*count - 1] == '\0';
    return true;
}

bool FitsCount(std::string_view value) { return value.size() <= UINT32_MAX - 1; }

// One output buffer: copy when it fits, else say how much is needed.
uint32_t AnswerInto(QUIBArgument buffer, QUIBArgument count, std::string_view value, bool forceTooSmall) {
    if (count == 0 || !FitsCount(value)) return kStatusBadArguments;
    uint32_t capacity = *ReadWord(count);
    uint32_t length = static_cast<uint32_t>(value.size());
    if (forceTooSmall || length > capacity) {
        WriteWord(count, length);
        return QUIB_STATUS_BUFFER_TOO_SMALL;
    }
    if (length > 0) {
        if (buffer == 0) return kStatusBadArguments;
        std::memcpy(reinterpret_cast<void *>(buffer), value.data(), length);
    }
    WriteWord(count, length);
    return QUIB_STATUS_OK;
}

} // namespace

std::string FourCCText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

HostSession::~HostSession() {
    if (currentSession == this) currentSession = nullptr;
}

QUIBRequest HostSession::BuildRequest(uint32_t selector, bool withMemoryFunctions) {
    QUIBRequest request;
    std::memset(&request, 0, sizeof request);
    request.hostContext = this;
    request.selector = selector;
    request.hostCallback = &HostSession::Callback;
    if (withMemoryFunctions) {
        request.hostAllocate = &HostSession::HostAllocate;
        request.hostFree = &HostSession::HostFree;
    }
    return request;
}

uint32_t HostSession::Send(QUIBEntry entry, uint32_t selector, bool withMemoryFunctions) {
    askedParameterNames_.clear();
    if (selector == QUIB_SELECTOR_INITIALISE) registrations_ = ModuleRegistrations{};
    QUIBRequest request = BuildRequest(selector, withMemoryFunctions);
    HostSession *outer = currentSession;
    currentSession = this;
    uint32_t result = entry(&request);
    currentSession = outer;
    return result;
}

HostSession *HostSession::Current() { return currentSession; }

uint32_t QUIB_STDCALL HostSession::Callback(void *hostContext, uint32_t operation, QUIBArgument a1, QUIBArgument a2,
                                            QUIBArgument a3, QUIBArgument a4, QUIBArgument a5) {
    if (hostContext == nullptr) return kStatusBadArguments;
    auto *session = static_cast<HostSession *>(hostContext);
    // Nothing may unwind into the module's frames.
    try {
        CallRecord record;
        record.operation = operation;
        record.args[0] = a1;
        record.args[1] = a2;
        record.args[2] = a3;
        record.args[3] = a4;
        record.args[4] = a5;
        record.firstCountIn = ReadWord(a2);
        record.secondCountIn = ReadWord(a4);
        record.a5Value = ReadWord(a5);
        // Looked up once for both: the answer and what is kept of it.
        const Operation *row = FindOperation(operation);
        record.status = session->Handle(row, record);
        record.firstCountOut = ReadWord(a2);
        record.secondCountOut = ReadWord(a4);
        session->Remember(row, record);
        session->AfterOperation(record);
        return record.status;
    } catch (const std::bad_alloc &) {
        session->NoteHostFault(operation, "the host ran out of memory", nullptr);
    } catch (const std::exception &e) {
        session->NoteHostFault(operation, "the host failed", e.what());
    } catch (...) {
        session->NoteHostFault(operation, "the host failed", nullptr);
    }
    return kStatusHostFault;
}

void HostSession::NoteHostFault(uint32_t operation, const char *what, const char *detail) noexcept {
    // The memory that ran out was the failed request's, freed again by now;
    // should this small sentence not fit either, the call stays refused.
    if (!hostFault_.empty()) return;
    try {
        hostFault_ = std::string(what) + (detail != nullptr ? std::string(": ") + detail : std::string()) +
                     " while answering the module's " + FourCCText(operation) + " call";
    } catch (...) {
        hostFault_.clear();
    }
}

std::string HostSession::TakeHostFault() {
    std::string fault;
    fault.swap(hostFault_);
    return fault;
}

void *QUIB_STDCALL HostSession::HostAllocate(uint32_t byteCount) {
    try {
        if (currentSession != nullptr) return currentSession->Allocate(byteCount);
    } catch (...) {
        return nullptr;
    }
    return std::malloc(byteCount == 0 ? 1 : byteCount);
}

void QUIB_STDCALL HostSession::HostFree(void *block) {
    if (block == nullptr) return;
    if (currentSession != nullptr) {
        try {
            currentSession->Release(block);
            return;
        } catch (...) {
        }
    }
    std::free(block);
}

namespace {

// What an operation's arguments carry. They are read before the call is answered, so that even a
// refused call is logged in full; the first that is missing or malformed refuses the call.
enum class Inputs : uint32_t {
    None = 0,
    CountedText = 1u << 0, // a1 the bytes, a2 their count (zero bytes allowed, no terminator)
    FirstText = 1u << 1,   // a1 a text with terminator, a2 its count
    SecondText = 1u << 2,  // a3 a text with terminator, a4 its count
    FirstCount = 1u << 3,  // a2 the capacity of an output buffer
    SecondCount = 1u << 4, // a4 the capacity of an output buffer
    Number = 1u << 5,      // a5 a number (occurrence, index, tag kind)
};
constexpr Inputs operator|(Inputs a, Inputs b) {
    return static_cast<Inputs>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool Carries(Inputs inputs, Inputs part) {
    return (static_cast<uint32_t>(inputs) & static_cast<uint32_t>(part)) != 0;
}

// Where an operation's answer goes.
enum class Output {
    StatusOnly,   // no output: the status is the answer
    FirstBuffer,  // firstValue into a1, its count at a2
    SecondBuffer, // firstValue into a3, its count at a4
    NameAndValue, // firstValue into a1/a2 and secondValue into a3/a4, both or neither
    Location,     // firstValue into a1 with a terminator; a2 the count without it
};

// A counted text is left where the module keeps it (bytes), and copied into the record only when
// the host records written texts.
bool ReadInputs(Inputs inputs, CallRecord &r, bool recordText, std::string_view &bytes) {
    const QUIBArgument a1 = r.args[0], a3 = r.args[2];
    if (Carries(inputs, Inputs::CountedText)) {
        if (!r.firstCountIn || (a1 == 0 && *r.firstCountIn != 0)) return false;
        if (*r.firstCountIn != 0) {
            bytes = std::string_view(reinterpret_cast<const char *>(a1), *r.firstCountIn);
            if (recordText) r.firstInput.assign(bytes.data(), bytes.size());
        }
    }
    if (Carries(inputs, Inputs::FirstText) &&
        !ReadTerminatedText(a1, r.firstCountIn, r.firstInput, r.firstTerminated)) {
        return false;
    }
    if (Carries(inputs, Inputs::SecondText) &&
        !ReadTerminatedText(a3, r.secondCountIn, r.secondInput, r.secondTerminated)) {
        return false;
    }
    if (Carries(inputs, Inputs::FirstCount) && !r.firstCountIn) return false;
    if (Carries(inputs, Inputs::SecondCount) && !r.secondCountIn) return false;
    if (Carries(inputs, Inputs::Number) && !r.a5Value) return false;
    return true;
}

// QTPI: the name and the value, both written or, when either does not fit, both counts asked for.
uint32_t AnswerNameAndValue(CallRecord &r, bool forceTooSmall) {
    const QUIBArgument a1 = r.args[0], a2 = r.args[1], a3 = r.args[2], a4 = r.args[3];
    if (!FitsCount(r.firstValue) || !FitsCount(r.secondValue)) return kStatusBadArguments;
    const uint32_t nameLength = static_cast<uint32_t>(r.firstValue.size());
    const uint32_t valueLength = static_cast<uint32_t>(r.secondValue.size());
    if (forceTooSmall || nameLength > *r.firstCountIn || valueLength > *r.secondCountIn) {
        WriteWord(a2, nameLength);
        WriteWord(a4, valueLength);
        return QUIB_STATUS_BUFFER_TOO_SMALL;
    }
    if ((nameLength > 0 && a1 == 0) || (valueLength > 0 && a3 == 0)) return kStatusBadArguments;
    if (nameLength > 0) std::memcpy(reinterpret_cast<void *>(a1), r.firstValue.data(), nameLength);
    if (valueLength > 0) std::memcpy(reinterpret_cast<void *>(a3), r.secondValue.data(), valueLength);
    WriteWord(a2, nameLength);
    WriteWord(a4, valueLength);
    return QUIB_STATUS_OK;
}

} // namespace

struct HostSession::Operation {
    uint32_t code;
    Inputs inputs;
    Output output;
    // Calls the session's On… function with the decoded inputs (bytes: a counted text in the
    // module's memory); the outputs go into the record.
    uint32_t (*answer)(HostSession &session, CallRecord &record, std::string_view bytes);
    // What the session keeps of the answered call (registrations, asked parameter names), or null.
    void (*remember)(HostSession &session, const CallRecord &record) = nullptr;
};

// Every operation the host answers, one row each; an operation not listed is unknown.
const HostSession::Operation *HostSession::FindOperation(uint32_t code) {
    using I = Inputs;
    using S = HostSession;
    using R = CallRecord;
    static const Operation kOperations[] = {
        {QUIB_OP_WRITE_TEXT, I::CountedText, Output::StatusOnly,
         [](S &s, R &, std::string_view bytes) { return s.OnWriteText(bytes); }},
        {QUIB_OP_SET_ERROR_INFO, I::FirstText | I::SecondText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnSetErrorInfo(r.firstInput, r.secondInput); }},
        {QUIB_OP_GET_TAG_NAME, I::FirstCount, Output::FirstBuffer,
         [](S &s, R &r, std::string_view) { return s.OnGetTagName(r.firstValue); }},
        {QUIB_OP_GET_TAG_PARAMETER, I::FirstText | I::SecondCount | I::Number, Output::SecondBuffer,
         [](S &s, R &r, std::string_view) { return s.OnGetTagParameter(r.firstInput, *r.a5Value, r.firstValue); },
         // Asked for, whether or not the tag has it.
         [](S &s, const R &r) {
             if (r.status != kStatusBadArguments) s.askedParameterNames_.push_back(r.firstInput);
         }},
        {QUIB_OP_GET_TAG_PARAMETER_AT, I::FirstCount | I::SecondCount | I::Number, Output::NameAndValue,
         [](S &s, R &r, std::string_view) { return s.OnGetTagParameterAt(*r.a5Value, r.firstValue, r.secondValue); },
         [](S &s, const R &r) {
             if (r.status == QUIB_STATUS_OK || r.status == QUIB_STATUS_BUFFER_TOO_SMALL)
                 s.askedParameterNames_.push_back(r.firstValue);
         }},
        {QUIB_OP_GET_TAG_BODY, I::FirstCount, Output::FirstBuffer,
         [](S &s, R &r, std::string_view) { return s.OnGetTagBody(r.firstValue); }},
        // a5 is optional here: without it the extra value is 0.
        {QUIB_OP_GET_FORM_ARGUMENT, I::FirstText | I::SecondCount, Output::SecondBuffer,
         [](S &s, R &r, std::string_view) {
             return s.OnGetFormArgument(r.firstInput, r.a5Value.value_or(0), r.firstValue);
         }},
        {QUIB_OP_SET_PAGE_VARIABLE, I::FirstText | I::SecondText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnSetPageVariable(r.firstInput, r.secondInput); }},
        {QUIB_OP_GET_PAGE_PATH, I::FirstCount, Output::FirstBuffer,
         [](S &s, R &r, std::string_view) { return s.OnGetPagePath(r.firstValue); }},
        {QUIB_OP_RESOLVE_LOCATION, I::FirstText, Output::Location,
         [](S &s, R &r, std::string_view) { return s.ResolveOrReuse(r); }},
        {QUIB_OP_GET_PREFERENCE, I::FirstText | I::SecondCount, Output::SecondBuffer,
         [](S &s, R &r, std::string_view) { return s.OnGetPreference(r.firstInput, r.firstValue); }},
        {QUIB_OP_SET_PREFERENCE, I::FirstText | I::SecondText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnSetPreference(r.firstInput, r.secondInput); }},
        {QUIB_OP_REMOVE_PREFERENCE, I::FirstText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnRemovePreference(r.firstInput); }},
        // Asked at initialisation only: last, behind the operations every tag asks for.
        {QUIB_OP_REGISTER_MODULE_NAME, I::FirstText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnRegisterModuleName(r.firstInput); },
         [](S &s, const R &r) {
             if (r.status == QUIB_STATUS_OK) s.registrations_.name = r.firstInput;
         }},
        {QUIB_OP_REGISTER_MODULE_VERSION, I::FirstText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnRegisterModuleVersion(r.firstInput); },
         [](S &s, const R &r) {
             if (r.status == QUIB_STATUS_OK) s.registrations_.version = r.firstInput;
         }},
        {QUIB_OP_REGISTER_MODULE_AUTHOR, I::FirstText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnRegisterModuleAuthor(r.firstInput); },
         [](S &s, const R &r) {
             if (r.status == QUIB_STATUS_OK) s.registrations_.author = r.firstInput;
         }},
        {QUIB_OP_REGISTER_VERSION_TRACKER, I::FirstText, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnRegisterVersionTracker(r.firstInput); },
         [](S &s, const R &r) {
             if (r.status == QUIB_STATUS_OK) s.registrations_.versionTracker = r.firstInput;
         }},
        {QUIB_OP_REGISTER_TAG, I::FirstText | I::Number, Output::StatusOnly,
         [](S &s, R &r, std::string_view) { return s.OnRegisterTag(r.firstInput, *r.a5Value); },
         [](S &s, const R &r) {
             if (r.status == QUIB_STATUS_OK) s.registrations_.tags.push_back({r.firstInput, r.a5Value.value_or(0)});
         }},
    };
    for (const Operation &operation : kOperations) {
        if (operation.code == code) return &operation;
    }
    return nullptr;
}

bool HostSession::TakePendingLocation(CallRecord &r) {
    // A pending location is good only for the QRCP that follows its QBtS.
    std::optional<std::string> pending = std::move(pendingLocation_);
    pendingLocation_.reset();
    retryAnswer_.reset();
    if (!pending || r.args[0] == 0 || !r.firstCountIn || *r.firstCountIn != pendingCount_ ||
        *r.firstCountIn - 1 <= pending->size()) {
        return false;
    }
    // Compared where the module keeps it: the grown buffer's bytes after the
    // terminator are not the location's, and are not copied to be thrown away.
    const char *bytes = reinterpret_cast<const char *>(r.args[0]);
    if (std::memcmp(bytes, pending->data(), pending->size()) != 0 || bytes[pending->size()] != '\0') return false;
    r.firstInput = std::move(*pending);
    r.firstTerminated = true;
    retryAnswer_ = std::move(pendingAnswer_);
    return true;
}

// The retry after a QBtS is answered with what the location resolved to the first time, instead of
// walking the file system again.
uint32_t HostSession::ResolveOrReuse(CallRecord &r) {
    if (!retryAnswer_) return OnResolveLocation(r.firstInput, r.firstValue);
    r.firstValue = std::move(*retryAnswer_);
    retryAnswer_.reset();
    return 0;
}

uint32_t HostSession::AnswerLocation(CallRecord &r, bool forceTooSmall) {
    const QUIBArgument a1 = r.args[0], a2 = r.args[1];
    if (!FitsCount(r.firstValue)) return kStatusBadArguments;
    // The answer keeps a terminator so that the buffer stays a C string.
    const uint32_t needed = static_cast<uint32_t>(r.firstValue.size()) + 1;
    if (forceTooSmall || needed > *r.firstCountIn) {
        WriteWord(a2, needed);
        pendingLocation_ = r.firstInput;
        pendingCount_ = needed;
        pendingAnswer_ = r.firstValue;
        return QUIB_STATUS_BUFFER_TOO_SMALL;
    }
    char *buffer = reinterpret_cast<char *>(a1);
    std::memcpy(buffer, r.firstValue.data(), needed - 1);
    buffer[needed - 1] = '\0';
    WriteWord(a2, needed - 1);
    return QUIB_STATUS_OK;
}

void HostSession::Remember(const Operation *operation, const CallRecord &r) {
    if (operation != nullptr && operation->remember != nullptr) operation->remember(*this, r);
}

uint32_t HostSession::Handle(const Operation *operation, CallRecord &r) {
    if (operation == nullptr) return kStatusUnknownOperation;
    std::string_view bytes;
    const bool retry = operation->output == Output::Location && TakePendingLocation(r);
    if (!retry && !ReadInputs(operation->inputs, r, RecordsWrittenText(), bytes)) return kStatusBadArguments;

    const Intervention intervention = BeforeOperation(r.operation);
    if (intervention.kind == Intervention::Kind::Fail) return intervention.status;
    const bool forceTooSmall = intervention.kind == Intervention::Kind::BufferTooSmall;
    if (forceTooSmall && operation->output == Output::StatusOnly) return QUIB_STATUS_BUFFER_TOO_SMALL;

    const uint32_t status = operation->answer(*this, r, bytes);
    if (status != 0) return status;
    switch (operation->output) {
    case Output::StatusOnly: return status;
    case Output::FirstBuffer: return AnswerInto(r.args[0], r.args[1], r.firstValue, forceTooSmall);
    case Output::SecondBuffer: return AnswerInto(r.args[2], r.args[3], r.firstValue, forceTooSmall);
    case Output::NameAndValue: return AnswerNameAndValue(r, forceTooSmall);
    case Output::Location: return AnswerLocation(r, forceTooSmall);
    }
    return kStatusUnknownOperation;
}

uint32_t HostSession::OnWriteText(std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnSetErrorInfo(std::string_view, std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnRegisterModuleName(std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnRegisterModuleVersion(std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnRegisterModuleAuthor(std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnRegisterVersionTracker(std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnRegisterTag(std::string_view, uint32_t) { return kStatusNoValue; }
uint32_t HostSession::OnGetTagName(std::string &) { return kStatusNoValue; }
uint32_t HostSession::OnGetTagParameter(std::string_view, uint32_t, std::string &) { return kStatusNoValue; }
uint32_t HostSession::OnGetTagParameterAt(uint32_t, std::string &, std::string &) { return kStatusNoValue; }
uint32_t HostSession::OnGetTagBody(std::string &) { return kStatusNoValue; }
uint32_t HostSession::OnGetFormArgument(std::string_view, uint32_t, std::string &) { return kStatusNoValue; }
uint32_t HostSession::OnSetPageVariable(std::string_view, std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnGetPagePath(std::string &) { return kStatusNoValue; }
uint32_t HostSession::OnResolveLocation(std::string_view, std::string &) { return kStatusRefused; }
uint32_t HostSession::OnGetPreference(std::string_view, std::string &) { return kStatusNoValue; }
uint32_t HostSession::OnSetPreference(std::string_view, std::string_view) { return kStatusNoValue; }
uint32_t HostSession::OnRemovePreference(std::string_view) { return kStatusNoValue; }

Intervention HostSession::BeforeOperation(uint32_t) { return {}; }
void HostSession::AfterOperation(const CallRecord &) {}

void *HostSession::Allocate(uint32_t byteCount) { return os::AllocateBlock(byteCount == 0 ? 1 : byteCount); }
void HostSession::Release(void *block) { std::free(block); }

} // namespace florrim::host
