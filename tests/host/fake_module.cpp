// A tiny stand-in module for testing the host side: it calls back operations the way a module does.
//
// Tags (matched by prefix, so a test can make a long tag name):
//   fakeEcho...    fetches "text" (occurrences 0 and 1) and writes "<v0>" or
//                  "<v0>+<v1>" followed by a zero byte and "!"; without "text"
//                  it reports and answers QMRP.
//   fakeResolve... fetches "location", resolves it with QRCP and writes the
//                  path; a refusal answers QNAu.
//   fakeAll...     body, parameters by position, page path, a page variable,
//                  a preference, a form argument, a stored and a removed
//                  preference; writes what it got, one item per line.
// Every buffer comes from the host's allocate function when one was given at
// QIni; an allocation the host refuses ends the tag with QUnk.
#include <florrim/abi.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

QUIBHostAllocate hostAllocate = nullptr;
QUIBHostFree hostFree = nullptr;

char *Allocate(uint32_t size) {
    if (hostAllocate != nullptr) return static_cast<char *>(hostAllocate(size == 0 ? 1 : size));
    return static_cast<char *>(std::malloc(size == 0 ? 1 : size));
}

void Free(char *block) {
    if (hostAllocate != nullptr) {
        if (hostFree != nullptr) hostFree(block);
    } else {
        std::free(block);
    }
}

QUIBArgument Address(const void *p) { return reinterpret_cast<QUIBArgument>(p); }

uint32_t Call(const QUIBRequest *r, uint32_t op, QUIBArgument a1, QUIBArgument a2, QUIBArgument a3 = 0,
              QUIBArgument a4 = 0, QUIBArgument a5 = 0) {
    return r->hostCallback(r->hostContext, op, a1, a2, a3, a4, a5);
}

// Input text with terminator, passed from a writable copy.
uint32_t CallWithText(const QUIBRequest *r, uint32_t op, const std::string &text, const uint32_t *a5 = nullptr) {
    std::string copy = text;
    uint32_t count = static_cast<uint32_t>(copy.size()) + 1;
    uint32_t a5Copy = a5 != nullptr ? *a5 : 0;
    return Call(r, op, Address(copy.c_str()), Address(&count), 0, 0, a5 != nullptr ? Address(&a5Copy) : 0);
}

uint32_t CallWithTwoTexts(const QUIBRequest *r, uint32_t op, const std::string &one, const std::string &two) {
    uint32_t count1 = static_cast<uint32_t>(one.size()) + 1;
    uint32_t count2 = static_cast<uint32_t>(two.size()) + 1;
    return Call(r, op, Address(one.c_str()), Address(&count1), Address(two.c_str()), Address(&count2));
}

enum class Outcome { Ok, Failed, NoMemory };

// One output buffer, at a1 (no name) or at a3 (after a name at a1), with one
// retry on QBtS.
Outcome Fetch(const QUIBRequest *r, uint32_t op, const std::string *name, const uint32_t *a5, uint32_t capacity,
              std::string &out) {
    uint32_t nameCount = name != nullptr ? static_cast<uint32_t>(name->size()) + 1 : 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        char *buffer = Allocate(capacity);
        if (buffer == nullptr) return Outcome::NoMemory;
        uint32_t count = capacity;
        uint32_t a5Copy = a5 != nullptr ? *a5 : 0;
        QUIBArgument a5Arg = a5 != nullptr ? Address(&a5Copy) : 0;
        uint32_t status = name != nullptr ? Call(r, op, Address(name->c_str()), Address(&nameCount), Address(buffer),
                                                 Address(&count), a5Arg)
                                          : Call(r, op, Address(buffer), Address(&count), 0, 0, a5Arg);
        if (status == QUIB_STATUS_BUFFER_TOO_SMALL && attempt == 0) {
            Free(buffer);
            capacity = count;
            continue;
        }
        if (status == 0) out.assign(buffer, count);
        Free(buffer);
        return status == 0 ? Outcome::Ok : Outcome::Failed;
    }
    return Outcome::Failed;
}

bool WriteText(const QUIBRequest *r, const std::string &text) {
    uint32_t count = static_cast<uint32_t>(text.size());
    return Call(r, QUIB_OP_WRITE_TEXT, Address(text.data()), Address(&count)) == 0;
}

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

uint32_t Initialise(const QUIBRequest *r) {
    hostAllocate = r->hostAllocate;
    hostFree = r->hostFree;
    bool ok = true;
    ok &= CallWithText(r, QUIB_OP_REGISTER_MODULE_NAME, "Fake Module") == 0;
    ok &= CallWithText(r, QUIB_OP_REGISTER_MODULE_VERSION, "0.1") == 0;
    ok &= CallWithText(r, QUIB_OP_REGISTER_MODULE_AUTHOR, "Nobody") == 0;
    ok &= CallWithText(r, QUIB_OP_REGISTER_VERSION_TRACKER, "http://localhost/fake") == 0;
    const uint32_t empty = QUIB_TAG_KIND_EMPTY, container = QUIB_TAG_KIND_CONTAINER;
    ok &= CallWithText(r, QUIB_OP_REGISTER_TAG, "fakeEcho", &empty) == 0;
    ok &= CallWithText(r, QUIB_OP_REGISTER_TAG, "fakeAll", &container) == 0;
    return ok ? 0 : QUIB_RESULT_UNKNOWN_FAILURE;
}

uint32_t Echo(const QUIBRequest *r) {
    const std::string name = "text";
    std::string first, second;
    const uint32_t zero = 0, one = 1;
    Outcome outcome = Fetch(r, QUIB_OP_GET_TAG_PARAMETER, &name, &zero, 32, first);
    if (outcome == Outcome::NoMemory) return QUIB_RESULT_UNKNOWN_FAILURE;
    if (outcome == Outcome::Failed) {
        CallWithTwoTexts(r, QUIB_OP_SET_ERROR_INFO, "The text parameter is missing.", "Add it.");
        return QUIB_RESULT_MISSING_PARAMETER;
    }
    std::string text = "<" + first + ">";
    if (Fetch(r, QUIB_OP_GET_TAG_PARAMETER, &name, &one, 32, second) == Outcome::Ok) text += "+<" + second + ">";
    text += std::string("\0!", 2);
    WriteText(r, text);
    return 0;
}

uint32_t Resolve(const QUIBRequest *r) {
    const std::string name = "location";
    const uint32_t zero = 0;
    std::string location;
    if (Fetch(r, QUIB_OP_GET_TAG_PARAMETER, &name, &zero, 32, location) != Outcome::Ok) {
        return QUIB_RESULT_MISSING_PARAMETER;
    }
    uint32_t capacity = static_cast<uint32_t>(location.size()) + 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        char *buffer = Allocate(capacity);
        if (buffer == nullptr) return QUIB_RESULT_UNKNOWN_FAILURE;
        std::memcpy(buffer, location.c_str(), location.size() + 1 <= capacity ? location.size() + 1 : capacity);
        uint32_t count = capacity;
        uint32_t status = Call(r, QUIB_OP_RESOLVE_LOCATION, Address(buffer), Address(&count));
        if (status == QUIB_STATUS_BUFFER_TOO_SMALL && attempt == 0) {
            Free(buffer);
            capacity = count;
            continue;
        }
        std::string path = status == 0 ? std::string(buffer, count) : std::string();
        Free(buffer);
        if (status != 0) return QUIB_RESULT_NOT_AUTHORISED;
        WriteText(r, path);
        return 0;
    }
    return QUIB_RESULT_NOT_AUTHORISED;
}

uint32_t All(const QUIBRequest *r) {
    std::string text, value;
    text += Fetch(r, QUIB_OP_GET_TAG_BODY, nullptr, nullptr, 63, value) == Outcome::Ok ? "body=" + value : "no body";
    text += "\n";
    for (uint32_t index = 0;; ++index) {
        uint32_t nameCapacity = 32, valueCapacity = 32;
        bool got = false;
        std::string name;
        for (int attempt = 0; attempt < 2; ++attempt) {
            char *nameBuffer = Allocate(nameCapacity);
            char *valueBuffer = Allocate(valueCapacity);
            uint32_t nameCount = nameCapacity, valueCount = valueCapacity, indexCopy = index;
            uint32_t status = Call(r, QUIB_OP_GET_TAG_PARAMETER_AT, Address(nameBuffer), Address(&nameCount),
                                   Address(valueBuffer), Address(&valueCount), Address(&indexCopy));
            if (status == 0) {
                name.assign(nameBuffer, nameCount);
                value.assign(valueBuffer, valueCount);
                got = true;
            }
            Free(nameBuffer);
            Free(valueBuffer);
            if (status != QUIB_STATUS_BUFFER_TOO_SMALL || attempt == 1) break;
            nameCapacity = nameCount;
            valueCapacity = valueCount;
        }
        if (!got) break;
        text += "parameter " + name + "=" + value + "\n";
    }
    text += Fetch(r, QUIB_OP_GET_PAGE_PATH, nullptr, nullptr, 256, value) == Outcome::Ok ? "page=" + value : "no page";
    text += "\n";
    CallWithTwoTexts(r, QUIB_OP_SET_PAGE_VARIABLE, "seen", "yes");
    const std::string preference = "fakeAll";
    text += Fetch(r, QUIB_OP_GET_PREFERENCE, &preference, nullptr, 32, value) == Outcome::Ok ? "preference=" + value
                                                                                             : "no preference";
    text += "\n";
    const std::string field = "field";
    const uint32_t zero = 0;
    text +=
        Fetch(r, QUIB_OP_GET_FORM_ARGUMENT, &field, &zero, 32, value) == Outcome::Ok ? "field=" + value : "no field";
    text += "\n";
    CallWithTwoTexts(r, QUIB_OP_SET_PREFERENCE, "stored", "no");
    CallWithText(r, QUIB_OP_REMOVE_PREFERENCE, "removed");
    WriteText(r, text);
    return 0;
}

uint32_t Tag(const QUIBRequest *r) {
    std::string name;
    Fetch(r, QUIB_OP_GET_TAG_NAME, nullptr, nullptr, 32, name);
    if (StartsWith(name, "fakeEcho")) return Echo(r);
    if (StartsWith(name, "fakeResolve")) return Resolve(r);
    if (StartsWith(name, "fakeAll")) return All(r);
    return 0;
}

} // namespace

extern "C" QUIB_EXPORT uint32_t QUIB_STDCALL ProcessQUIBRequest(const QUIBRequest *request) {
    switch (request->selector) {
    case QUIB_SELECTOR_INITIALISE: return Initialise(request);
    case QUIB_SELECTOR_TAG: return Tag(request);
    case QUIB_SELECTOR_TERMINATE: return 0;
    default: return QUIB_RESULT_UNSUPPORTED;
    }
}
