// Fuzzes the module's entry with a host that answers every callback from the fuzzer's bytes, on a scratch site.
//
// Calls: ProcessQUIBRequest(&record), linked in. An input begins with the
// tag in hand (its name, body and parameters, as FuzzInput texts); the rest
// drives the host. Each input first initialises the module (QIni, with this
// host's memory functions), then sends one to three requests whose selectors
// come from the input (QTag mostly, also QGPr, QSPr, QIni, QTrm, QAct, any
// other code). Every callback the module makes is answered from the input: a
// value, QBtS with the right count or a wrong one (0, the same capacity
// again, more than any buffer can hold), or a refusal; an answer that fits
// may also claim more bytes than the buffer holds. The host's allocation may fail at the input's chosen count,
// and refuses blocks above 64 MB, as a host short of memory would. Every QIni
// carries the memory functions; other records may leave them out. One system
// call of the POSIX layer may fail too, or every one from it on, with ENOSPC,
// EIO, EACCES, EFBIG, EDQUOT or EINTR (tests/fuzz/system_call_faults.h).
//
// File effects stay inside one scratch folder: QRCP and QUPa answer only
// paths below <scratch>/site, built from plain names (letters, digits, '-',
// '_' and '.', not ending in a dot); any other location is refused. The site
// is made afresh before each input: two files, a read-only file, a link to a
// file beside it, a folder with a file and an empty folder. As under
// florrim-host, the site is the module's confinement root, unless the input
// asks for the plain layer without one.
//
// Checked on every call: the texts the module hands over carry their
// terminator where the protocol says so, outputs and counts are where the
// operation puts them, and the result is one the module may answer. Checked
// on every request: at most one report; a tag writes its output at most once;
// the form is written once when QGPr succeeds; QIni, QSPr and QTrm write
// nothing; the debugging request writes at most its one line and asks nothing else; QAct and unknown
// selectors answer QUnF without a call.
#include <florrim/abi.h>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scratch_folder.h"
#include "tests/fuzz/system_call_faults.h"

#include "platform/posix/beneath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kLargestHostBlock = 64u << 20;
constexpr size_t kLargestValue = 1u << 16;

// What the host knows of the tag in hand, read from the front of the input:
// its name, its body, and its parameters (which also answer QFAr and QGPr by
// name, so that an input can disable a tag or submit a form).
struct Script {
    std::string name, body;
    std::vector<std::pair<std::string, std::string>> parameters;
};

struct State {
    FuzzInput *in = nullptr;
    const Script *script = nullptr;
    std::string siteModulePath; // C:\...\site
    bool allocationsArmed = false;
    uint32_t allocations = 0;
    uint32_t failAt = 0; // 0: no allocation fails
    bool failFromThenOn = false;
    // Calls of the request being sent.
    uint32_t calls = 0, writes = 0, reports = 0;
};
State state;

char valueBuffer[kLargestValue];

void *QUIB_STDCALL FuzzAllocate(uint32_t byteCount) {
    if (state.allocationsArmed) {
        ++state.allocations;
        if (state.failAt != 0 &&
            (state.allocations == state.failAt || (state.failFromThenOn && state.allocations > state.failAt))) {
            return nullptr;
        }
    }
    if (byteCount > kLargestHostBlock) return nullptr;
    return std::malloc(byteCount == 0 ? 1 : byteCount);
}

void QUIB_STDCALL FuzzFree(void *block) { std::free(block); }

uint32_t ReadWord(QUIBArgument address) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const void *>(address), sizeof value);
    return value;
}

void WriteWord(QUIBArgument address, uint32_t value) {
    std::memcpy(reinterpret_cast<void *>(address), &value, sizeof value);
}

// An input text with terminator: a1 the bytes, a2 the count with the zero.
size_t CheckTerminated(QUIBArgument text, QUIBArgument count) {
    FUZZ_CHECK(text != 0 && count != 0);
    const uint32_t n = ReadWord(count);
    FUZZ_CHECK(n >= 1);
    const char *bytes = reinterpret_cast<const char *>(text);
    FUZZ_CHECK(bytes[n - 1] == 0);
    return n - 1;
}

bool SameIgnoringCase(const char *a, size_t length, const std::string &b) {
    if (length != b.size()) return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The occurrence-th parameter of that name, as a host keeps them; null when none.
const std::string *Parameter(const char *name, size_t length, uint32_t occurrence) {
    for (const auto &[key, value] : state.script->parameters) {
        if (SameIgnoringCase(name, length, key) && occurrence-- == 0) return &value;
    }
    return nullptr;
}

bool PlainName(const char *piece, size_t length) {
    if (length == 0 || length > 64 || piece[length - 1] == '.') return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = piece[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// A location as a page author writes it, turned into a path below the site,
// or false. "." is skipped and ".." goes up, never above the site.
bool MapLocation(const char *location, size_t length, char *out, size_t capacity, size_t *written) {
    const std::string &site = state.siteModulePath;
    if (site.size() >= capacity) return false;
    std::memcpy(out, site.data(), site.size());
    size_t end = site.size();
    size_t pieces = 0;
    for (size_t at = 0; at <= length;) {
        size_t stop = at;
        while (stop < length && location[stop] != '/' && location[stop] != '\\')
            ++stop;
        const char *piece = location + at;
        const size_t pieceLength = stop - at;
        at = stop + 1;
        if (pieceLength == 0 || (pieceLength == 1 && piece[0] == '.')) continue;
        if (pieceLength == 2 && piece[0] == '.' && piece[1] == '.') {
            if (pieces == 0) return false;
            while (out[end - 1] != '\\')
                --end;
            --end;
            --pieces;
            continue;
        }
        if (!PlainName(piece, pieceLength) || pieces >= 8 || end + 1 + pieceLength >= capacity) return false;
        out[end++] = '\\';
        std::memcpy(out + end, piece, pieceLength);
        end += pieceLength;
        ++pieces;
    }
    *written = end;
    return true;
}

enum class Answer { Value, TooSmall, Refuse };

Answer ChooseAnswer(FuzzInput &in) {
    const uint8_t choice = in.Byte();
    if (choice < 170) return Answer::Value;
    if (choice < 215) return Answer::TooSmall;
    return Answer::Refuse;
}

uint32_t RefusalStatus(FuzzInput &in) {
    const uint32_t kRefusals[] = {QUIB_FOURCC('Q', 'N', 't', 'F'), QUIB_FOURCC('Q', 'N', 'A', 'u'), 1, 0xFFFFFFFFu};
    return kRefusals[in.Choice(4)];
}

// The count a QBtS answer asks for: mostly the value's length, sometimes a
// wrong one.
uint32_t TooSmallCount(FuzzInput &in, size_t length, uint32_t capacity) {
    switch (in.Choice(16)) {
    case 11: return 0;
    case 12: return capacity; // the same again: the retry is refused too
    case 13: return 0xFFFFFFFFu;
    case 14: return 0x7FFFFFFFu;
    case 15: return static_cast<uint32_t>(length) + 1;
    default: return static_cast<uint32_t>(length);
    }
}

// Answers one output buffer (a1/a3 the bytes, a2/a4 the capacity in, the length out).
uint32_t AnswerOutput(FuzzInput &in, Answer answer, QUIBArgument buffer, QUIBArgument count, const char *value,
                      size_t length) {
    FUZZ_CHECK(count != 0);
    const uint32_t capacity = ReadWord(count);
    if (capacity > 0) FUZZ_CHECK(buffer != 0);
    if (answer == Answer::Refuse) return RefusalStatus(in);
    if (answer == Answer::TooSmall || length > capacity) {
        WriteWord(count, TooSmallCount(in, length, capacity));
        return QUIB_STATUS_BUFFER_TOO_SMALL;
    }
    if (length > 0) std::memcpy(reinterpret_cast<void *>(buffer), value, length);
    // Now and then a count beyond what the buffer holds.
    WriteWord(count, in.Byte() >= 248 ? capacity + 1 + in.Byte() : static_cast<uint32_t>(length));
    return QUIB_STATUS_OK;
}

uint32_t Answered(QUIBArgument a1, QUIBArgument a2, QUIBArgument a3, QUIBArgument a4, QUIBArgument a5,
                  uint32_t operation);

// With FLORRIM_FUZZ_TRACE set, every call and its answer go to stderr, for
// writing seeds by hand.
const bool tracing = std::getenv("FLORRIM_FUZZ_TRACE") != nullptr;

uint32_t QUIB_STDCALL FuzzCallback(void *hostContext, uint32_t operation, QUIBArgument a1, QUIBArgument a2,
                                   QUIBArgument a3, QUIBArgument a4, QUIBArgument a5) {
    FUZZ_CHECK(hostContext == &state);
    ++state.calls;
    if (operation == QUIB_OP_WRITE_TEXT) ++state.writes;
    if (operation == QUIB_OP_SET_ERROR_INFO) ++state.reports;
    const uint32_t status = Answered(a1, a2, a3, a4, a5, operation);
    if (tracing) {
        std::fprintf(stderr, "  %c%c%c%c -> %08x", operation >> 24, operation >> 16 & 0xFF, operation >> 8 & 0xFF,
                     operation & 0xFF, status);
        if (status == 0 && operation == QUIB_OP_RESOLVE_LOCATION)
            std::fprintf(stderr, " %s", reinterpret_cast<const char *>(a1));
        if (operation == QUIB_OP_SET_ERROR_INFO) std::fprintf(stderr, " %s", reinterpret_cast<const char *>(a1));
        std::fprintf(stderr, "\n");
    }
    return status;
}

uint32_t Answered(QUIBArgument a1, QUIBArgument a2, QUIBArgument a3, QUIBArgument a4, QUIBArgument a5,
                  uint32_t operation) {
    FuzzInput &in = *state.in;
    const Answer answer = ChooseAnswer(in);
    switch (operation) {
    case QUIB_OP_WRITE_TEXT: {
        FUZZ_CHECK(a1 != 0 && a2 != 0 && a3 == 0 && a4 == 0 && a5 == 0);
        const uint32_t n = ReadWord(a2);
        FUZZ_CHECK(n > 0); // an empty text makes no call
        volatile char last = reinterpret_cast<const char *>(a1)[n - 1];
        (void)last;
        break;
    }
    case QUIB_OP_SET_ERROR_INFO:
    case QUIB_OP_SET_PAGE_VARIABLE:
    case QUIB_OP_SET_PREFERENCE:
        CheckTerminated(a1, a2);
        CheckTerminated(a3, a4);
        break;
    case QUIB_OP_REGISTER_MODULE_NAME:
    case QUIB_OP_REGISTER_MODULE_VERSION:
    case QUIB_OP_REGISTER_MODULE_AUTHOR:
    case QUIB_OP_REGISTER_VERSION_TRACKER:
    case QUIB_OP_REMOVE_PREFERENCE: CheckTerminated(a1, a2); break;
    case QUIB_OP_REGISTER_TAG:
        CheckTerminated(a1, a2);
        FUZZ_CHECK(a5 != 0);
        ReadWord(a5);
        break;
    case QUIB_OP_GET_TAG_NAME: {
        const std::string &name = state.script->name;
        return AnswerOutput(in, answer, a1, a2, name.data(), name.size());
    }
    case QUIB_OP_GET_TAG_PARAMETER:
    case QUIB_OP_GET_FORM_ARGUMENT:
    case QUIB_OP_GET_PREFERENCE: {
        const size_t nameLength = CheckTerminated(a1, a2);
        uint32_t occurrence = 0;
        if (operation != QUIB_OP_GET_PREFERENCE) {
            FUZZ_CHECK(a5 != 0);
            occurrence = ReadWord(a5);
        }
        if (operation == QUIB_OP_GET_FORM_ARGUMENT) FUZZ_CHECK(occurrence == 0);
        const std::string *value = Parameter(reinterpret_cast<const char *>(a1), nameLength, occurrence);
        if (value == nullptr) return RefusalStatus(in);
        return AnswerOutput(in, answer, a3, a4, value->data(), value->size());
    }
    case QUIB_OP_GET_TAG_PARAMETER_AT: {
        FUZZ_CHECK(a5 != 0);
        const uint32_t index = ReadWord(a5);
        FUZZ_CHECK(a2 != 0 && a4 != 0);
        if (index >= state.script->parameters.size()) return RefusalStatus(in);
        const auto &[name, value] = state.script->parameters[index];
        const size_t nameLength = name.size(), valueLength = value.size();
        const uint32_t nameCapacity = ReadWord(a2), valueCapacity = ReadWord(a4);
        if (answer == Answer::Refuse) return RefusalStatus(in);
        if (answer == Answer::TooSmall || nameLength > nameCapacity || valueLength > valueCapacity) {
            WriteWord(a2, TooSmallCount(in, nameLength, nameCapacity));
            WriteWord(a4, TooSmallCount(in, valueLength, valueCapacity));
            return QUIB_STATUS_BUFFER_TOO_SMALL;
        }
        if (nameLength > 0) std::memcpy(reinterpret_cast<void *>(a1), name.data(), nameLength);
        if (valueLength > 0) std::memcpy(reinterpret_cast<void *>(a3), value.data(), valueLength);
        WriteWord(a2, static_cast<uint32_t>(nameLength));
        WriteWord(a4, static_cast<uint32_t>(valueLength));
        return QUIB_STATUS_OK;
    }
    case QUIB_OP_GET_TAG_BODY: {
        // An empty body stands for a tag without one.
        const std::string &body = state.script->body;
        if (body.empty()) return RefusalStatus(in);
        return AnswerOutput(in, answer, a1, a2, body.data(), body.size());
    }
    case QUIB_OP_GET_PAGE_PATH: {
        size_t length = 0;
        static const char kPage[] = "page.html";
        if (!MapLocation(kPage, sizeof kPage - 1, valueBuffer, kLargestValue, &length)) return RefusalStatus(in);
        return AnswerOutput(in, answer, a1, a2, valueBuffer, length);
    }
    case QUIB_OP_RESOLVE_LOCATION: {
        // The location, zero-terminated, fills the buffer (on the retry after
        // QBtS the buffer is larger and the location ends at its first zero);
        // the answer replaces it.
        FUZZ_CHECK(a1 != 0 && a2 != 0);
        const uint32_t capacity = ReadWord(a2);
        FUZZ_CHECK(capacity >= 1);
        const char *bytes = reinterpret_cast<const char *>(a1);
        const size_t locationLength =
            bytes[capacity - 1] == 0 ? capacity - 1 : std::strlen(bytes); // strlen: ASan checks it stays inside
        size_t length = 0;
        if (answer == Answer::Refuse ||
            !MapLocation(reinterpret_cast<const char *>(a1), locationLength, valueBuffer, kLargestValue, &length)) {
            return RefusalStatus(in);
        }
        if (answer == Answer::TooSmall || length + 1 > capacity) {
            WriteWord(a2, TooSmallCount(in, length + 1, capacity));
            return QUIB_STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(reinterpret_cast<void *>(a1), valueBuffer, length);
        reinterpret_cast<char *>(a1)[length] = 0;
        WriteWord(a2, static_cast<uint32_t>(length));
        return QUIB_STATUS_OK;
    }
    default: FUZZ_CHECK(false && "an operation the module does not use");
    }
    // The operations without an output.
    if (answer == Answer::Refuse) return RefusalStatus(in);
    if (answer == Answer::TooSmall) return QUIB_STATUS_BUFFER_TOO_SMALL;
    return QUIB_STATUS_OK;
}

uint32_t Send(uint32_t selector, bool withMemoryFunctions) {
    QUIBRequest record;
    std::memset(&record, 0, sizeof record);
    record.hostContext = &state;
    record.selector = selector;
    record.hostCallback = &FuzzCallback;
    if (withMemoryFunctions) {
        record.hostAllocate = &FuzzAllocate;
        record.hostFree = &FuzzFree;
    }
    state.calls = state.writes = state.reports = 0;
    const uint32_t result = ProcessQUIBRequest(&record);
    if (tracing) std::fprintf(stderr, "%08x: %08x\n", selector, result);
    // What a request may make of the host, whatever it answered.
    FUZZ_CHECK(state.reports <= 1);
    switch (selector) {
    case QUIB_SELECTOR_TAG: FUZZ_CHECK(state.writes <= 1); break;
    case QUIB_SELECTOR_GET_PREFERENCES: FUZZ_CHECK(result != 0 || state.writes == 1); break;
    case QUIB_SELECTOR_INITIALISE:
    case QUIB_SELECTOR_SAVE_PREFERENCES:
    case QUIB_SELECTOR_TERMINATE: FUZZ_CHECK(state.writes == 0); break;
    case QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL:
        FUZZ_CHECK(result == 0 && state.reports == 0 && state.writes <= 1 && state.calls == state.writes);
        break;
    default: FUZZ_CHECK(state.calls == 0 && result == QUIB_RESULT_UNSUPPORTED);
    }
    const uint32_t kResults[] = {QUIB_RESULT_OK,
                                 QUIB_RESULT_MISSING_PARAMETER,
                                 QUIB_RESULT_NOT_AUTHORISED,
                                 QUIB_RESULT_INVALID_PARAMETER,
                                 QUIB_RESULT_GENERAL_FAILURE,
                                 QUIB_RESULT_NOT_FOUND,
                                 QUIB_RESULT_UNKNOWN_FAILURE,
                                 QUIB_RESULT_UNSUPPORTED};
    bool known = false;
    for (uint32_t code : kResults)
        known = known || result == code;
    FUZZ_CHECK(known);
    return result;
}

void Write(const std::filesystem::path &path, const char *text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

void RemoveEntriesOf(const std::filesystem::path &folder, const std::filesystem::path &kept) {
    std::vector<std::filesystem::path> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path() != kept) left.push_back(entry.path());
    }
    for (const auto &path : left) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        FUZZ_CHECK(!error);
    }
}

// The site as every input finds it; whatever the last input made is removed.
// The site folder itself stays (unless an unconfined input renamed it), so a
// root open on it stays the same folder.
void MakeSite() {
    const std::filesystem::path scratch = FuzzScratchFolder();
    const std::filesystem::path site = scratch / "site";
    RemoveEntriesOf(scratch, site);
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(site, error))) {
        RemoveEntriesOf(site, {});
    } else {
        std::filesystem::remove_all(site, error);
    }
    std::filesystem::create_directories(site / "d");
    std::filesystem::create_directories(site / "e");
    Write(site / "a.txt", "alpha\r\n");
    Write(site / "d" / "b.txt", "<quibDate value=\"20020621181344\">");
    Write(site / "r.txt", "read only");
    chmod((site / "r.txt").c_str(), 0444);
    std::filesystem::create_symlink("a.txt", site / "link.txt");
}

} // namespace

int startingFolder = -1;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::string &scratch = FuzzScratchFolder();
    // The inputs' own paths are relative to the starting folder; the module
    // works in the scratch folder only while it runs.
    startingFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(startingFolder >= 0);
    fuzz_faults::InstallAll();
    // The module's form of a POSIX path: a drive letter, then the path with '\'.
    state.siteModulePath = "C:" + scratch + "/site";
    for (char &c : state.siteModulePath) {
        if (c == '/') c = '\\';
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (state.siteModulePath.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    MakeSite();
    FUZZ_CHECK(chdir(FuzzScratchFolder().c_str()) == 0);
    FuzzInput in(data, size);
    const uint8_t plan = in.Byte();
    state.failAt = (plan & 0x80) != 0 ? in.Byte() : 0;
    state.failFromThenOn = (plan & 0x40) != 0;
    state.allocations = 0;
    const std::string siteFolder = FuzzScratchFolder() + "/site";
    FUZZ_CHECK(florrim::posix::SetConfinementRoot((plan & 0x10) != 0 ? nullptr : siteFolder.c_str()));
    fuzz_faults::plan = {};
    if ((plan & 0x20) != 0) {
        const int kErrors[] = {ENOSPC, EIO, EACCES, EFBIG, EDQUOT, EINTR};
        fuzz_faults::plan.failAt = in.Byte();
        const uint8_t how = in.Byte();
        fuzz_faults::plan.error = kErrors[how % 6];
        // An interrupted call is retried, as it must be; one interrupted
        // every time from then on is no system's behaviour, only a hang.
        fuzz_faults::plan.failFromThenOn = (how & 0x80) != 0 && fuzz_faults::plan.error != EINTR;
    }
    Script script;
    script.name = in.TextString();
    script.body = in.TextString();
    for (uint32_t count = in.Byte() % 13; count > 0; --count) {
        std::string name = in.TextString();
        script.parameters.emplace_back(std::move(name), in.TextString());
    }
    state.script = &script;
    state.in = &in;

    Send(QUIB_SELECTOR_INITIALISE, true);
    const uint32_t kSelectors[] = {QUIB_SELECTOR_TAG,
                                   QUIB_SELECTOR_TAG,
                                   QUIB_SELECTOR_TAG,
                                   QUIB_SELECTOR_TAG,
                                   QUIB_SELECTOR_TAG,
                                   QUIB_SELECTOR_GET_PREFERENCES,
                                   QUIB_SELECTOR_SAVE_PREFERENCES,
                                   QUIB_SELECTOR_INITIALISE,
                                   QUIB_SELECTOR_TERMINATE,
                                   QUIB_SELECTOR_ACTIVATE};
    const uint32_t requests = 1 + (plan & 3) % 3;
    for (uint32_t i = 0; i < requests; ++i) {
        const uint8_t choice = in.Byte();
        const uint32_t selector = choice < 250 ? kSelectors[choice % 10] : in.Word();
        // Records without memory functions, except for QIni: a module on its
        // own heap would take a host's 2 GB count to malloc, which says
        // nothing about the module and exceeds the fuzzer's memory limit.
        const bool withMemoryFunctions = choice < 240 || selector == QUIB_SELECTOR_INITIALISE;
        state.allocationsArmed = true;
        fuzz_faults::plan.armed = true;
        Send(selector, withMemoryFunctions);
        fuzz_faults::plan.armed = false;
        state.allocationsArmed = false;
    }
    state.in = nullptr;
    state.script = nullptr;
    FUZZ_CHECK(fchdir(startingFolder) == 0);
    return 0;
}
