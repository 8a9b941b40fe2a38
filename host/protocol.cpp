// The host side of the callback protocol: the trampoline, argument decoding and the output-buffer answers.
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
bool ReadTerminatedText(QUIBArgument text, const std::optional<uint32_t> &count, std::string &out,
                        bool &terminated) {
    if (text == 0 || !count || *count == 0) return false;
    const char *bytes = reinterpret_cast<const char *>(text);
    out.assign(bytes, *count - 1);
    terminated = bytes[*count - 1] == '\0';
    return true;
}

bool FitsCount(std::string_view value) { return value.size() <= UINT32_MAX - 1; }

// One output buffer: copy when it fits, else say how much is needed.
uint32_t AnswerInto(QUIBArgument buffer, QUIBArgument count, std::string_view value,
                    bool forceTooSmall) {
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

}  // namespace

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

uint32_t QUIB_STDCALL HostSession::Callback(void *hostContext, uint32_t operation, QUIBArgument a1,
                                            QUIBArgument a2, QUIBArgument a3, QUIBArgument a4,
                                            QUIBArgument a5) {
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
        record.status = session->Handle(record);
        record.firstCountOut = ReadWord(a2);
        record.secondCountOut = ReadWord(a4);
        session->Remember(record);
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

void HostSession::Remember(const CallRecord &r) {
    switch (r.operation) {
    case QUIB_OP_GET_TAG_PARAMETER:
        // Asked for, whether or not the tag has it.
        if (r.status != kStatusBadArguments) askedParameterNames_.push_back(r.firstInput);
        break;
    case QUIB_OP_GET_TAG_PARAMETER_AT:
        if (r.status == QUIB_STATUS_OK || r.status == QUIB_STATUS_BUFFER_TOO_SMALL) {
            askedParameterNames_.push_back(r.firstValue);
        }
        break;
    default:
        break;
    }
    if (r.status != QUIB_STATUS_OK) return;
    switch (r.operation) {
    case QUIB_OP_REGISTER_MODULE_NAME: registrations_.name = r.firstInput; break;
    case QUIB_OP_REGISTER_MODULE_VERSION: registrations_.version = r.firstInput; break;
    case QUIB_OP_REGISTER_MODULE_AUTHOR: registrations_.author = r.firstInput; break;
    case QUIB_OP_REGISTER_VERSION_TRACKER: registrations_.versionTracker = r.firstInput; break;
    case QUIB_OP_REGISTER_TAG: registrations_.tags.push_back({r.firstInput, r.a5Value.value_or(0)}); break;
    default: break;
    }
}

uint32_t HostSession::Handle(CallRecord &r) {
    const uint32_t op = r.operation;
    const QUIBArgument a1 = r.args[0], a2 = r.args[1], a3 = r.args[2], a4 = r.args[3];
    const bool hasOutput = op == QUIB_OP_GET_TAG_NAME || op == QUIB_OP_GET_TAG_PARAMETER ||
                           op == QUIB_OP_GET_TAG_PARAMETER_AT || op == QUIB_OP_GET_TAG_BODY ||
                           op == QUIB_OP_GET_FORM_ARGUMENT || op == QUIB_OP_GET_PAGE_PATH ||
                           op == QUIB_OP_GET_PREFERENCE || op == QUIB_OP_RESOLVE_LOCATION;

    // Decode the inputs first so that even a refused call is logged in full.
    bool inputsOk = true;
    std::string_view written;  // QWtS: the module's bytes where they are
    switch (op) {
    case QUIB_OP_WRITE_TEXT:
        if (!r.firstCountIn || (a1 == 0 && *r.firstCountIn != 0)) {
            inputsOk = false;
        } else if (*r.firstCountIn != 0) {
            written = std::string_view(reinterpret_cast<const char *>(a1), *r.firstCountIn);
            if (RecordsWrittenText()) r.firstInput.assign(written.data(), written.size());
        }
        break;
    case QUIB_OP_SET_ERROR_INFO:
    case QUIB_OP_SET_PAGE_VARIABLE:
    case QUIB_OP_SET_PREFERENCE:
        inputsOk = ReadTerminatedText(a1, r.firstCountIn, r.firstInput, r.firstTerminated) &&
                   ReadTerminatedText(a3, r.secondCountIn, r.secondInput, r.secondTerminated);
        break;
    case QUIB_OP_REGISTER_MODULE_NAME:
    case QUIB_OP_REGISTER_MODULE_VERSION:
    case QUIB_OP_REGISTER_MODULE_AUTHOR:
    case QUIB_OP_REGISTER_VERSION_TRACKER:
    case QUIB_OP_REMOVE_PREFERENCE:
    case QUIB_OP_GET_TAG_PARAMETER:
    case QUIB_OP_GET_FORM_ARGUMENT:
    case QUIB_OP_GET_PREFERENCE:
        inputsOk = ReadTerminatedText(a1, r.firstCountIn, r.firstInput, r.firstTerminated);
        break;
    case QUIB_OP_RESOLVE_LOCATION: {
        inputsOk = ReadTerminatedText(a1, r.firstCountIn, r.firstInput, r.firstTerminated);
        std::optional<std::string> pending = std::move(pendingLocation_);
        pendingLocation_.reset();
        retryAnswer_.reset();
        if (inputsOk && pending && *r.firstCountIn == pendingCount_ && r.firstInput.size() > pending->size() &&
            r.firstInput.compare(0, pending->size(), *pending) == 0 && r.firstInput[pending->size()] == '\0') {
            r.firstInput = *pending;
            r.firstTerminated = true;
            retryAnswer_ = std::move(pendingAnswer_);
        }
        break;
    }
    case QUIB_OP_REGISTER_TAG:
        inputsOk = ReadTerminatedText(a1, r.firstCountIn, r.firstInput, r.firstTerminated) &&
                   r.a5Value.has_value();
        break;
    case QUIB_OP_GET_TAG_NAME:
    case QUIB_OP_GET_TAG_BODY:
    case QUIB_OP_GET_PAGE_PATH:
        inputsOk = r.firstCountIn.has_value();
        break;
    case QUIB_OP_GET_TAG_PARAMETER_AT:
        inputsOk = r.firstCountIn.has_value() && r.secondCountIn.has_value() && r.a5Value.has_value();
        break;
    default:
        return kStatusUnknownOperation;
    }
    if (op == QUIB_OP_GET_TAG_PARAMETER || op == QUIB_OP_GET_FORM_ARGUMENT ||
        op == QUIB_OP_GET_PREFERENCE) {
        inputsOk = inputsOk && r.secondCountIn.has_value();
    }
    if (op == QUIB_OP_GET_TAG_PARAMETER && !r.a5Value) inputsOk = false;
    if (!inputsOk) return kStatusBadArguments;

    Intervention intervention = BeforeOperation(op);
    if (intervention.kind == Intervention::Kind::Fail) return intervention.status;
    const bool forceTooSmall = intervention.kind == Intervention::Kind::BufferTooSmall;
    if (forceTooSmall && !hasOutput) return QUIB_STATUS_BUFFER_TOO_SMALL;

    const std::string &in1 = r.firstInput;
    const std::string &in2 = r.secondInput;
    uint32_t status = 0;
    switch (op) {
    case QUIB_OP_WRITE_TEXT: return OnWriteText(written);
    case QUIB_OP_SET_ERROR_INFO: return OnSetErrorInfo(in1, in2);
    case QUIB_OP_REGISTER_MODULE_NAME: return OnRegisterModuleName(in1);
    case QUIB_OP_REGISTER_MODULE_VERSION: return OnRegisterModuleVersion(in1);
    case QUIB_OP_REGISTER_MODULE_AUTHOR: return OnRegisterModuleAuthor(in1);
    case QUIB_OP_REGISTER_VERSION_TRACKER: return OnRegisterVersionTracker(in1);
    case QUIB_OP_REGISTER_TAG: return OnRegisterTag(in1, *r.a5Value);
    case QUIB_OP_SET_PAGE_VARIABLE: return OnSetPageVariable(in1, in2);
    case QUIB_OP_SET_PREFERENCE: return OnSetPreference(in1, in2);
    case QUIB_OP_REMOVE_PREFERENCE: return OnRemovePreference(in1);

    case QUIB_OP_GET_TAG_NAME:
        status = OnGetTagName(r.firstValue);
        if (status != 0) return status;
        return AnswerInto(a1, a2, r.firstValue, forceTooSmall);
    case QUIB_OP_GET_TAG_BODY:
        status = OnGetTagBody(r.firstValue);
        if (status != 0) return status;
        return AnswerInto(a1, a2, r.firstValue, forceTooSmall);
    case QUIB_OP_GET_PAGE_PATH:
        status = OnGetPagePath(r.firstValue);
        if (status != 0) return status;
        return AnswerInto(a1, a2, r.firstValue, forceTooSmall);
    case QUIB_OP_GET_TAG_PARAMETER:
        status = OnGetTagParameter(in1, *r.a5Value, r.firstValue);
        if (status != 0) return status;
        return AnswerInto(a3, a4, r.firstValue, forceTooSmall);
    case QUIB_OP_GET_FORM_ARGUMENT:
        status = OnGetFormArgument(in1, r.a5Value.value_or(0), r.firstValue);
        if (status != 0) return status;
        return AnswerInto(a3, a4, r.firstValue, forceTooSmall);
    case QUIB_OP_GET_PREFERENCE:
        status = OnGetPreference(in1, r.firstValue);
        if (status != 0) return status;
        return AnswerInto(a3, a4, r.firstValue, forceTooSmall);

    case QUIB_OP_GET_TAG_PARAMETER_AT: {
        status = OnGetTagParameterAt(*r.a5Value, r.firstValue, r.secondValue);
        if (status != 0) return status;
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

    case QUIB_OP_RESOLVE_LOCATION: {
        if (retryAnswer_) {
            r.firstValue = std::move(*retryAnswer_);
            retryAnswer_.reset();
        } else {
            status = OnResolveLocation(in1, r.firstValue);
            if (status != 0) return status;
        }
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
    default:
        return kStatusUnknownOperation;
    }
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

}  // namespace florrim::host
