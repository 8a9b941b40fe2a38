// The host-operation functions: argument building, the one callback call, and the single retry.
#include "services/host_operations.h"

#include <cstring>

#include "foundation/byte_buffer.h"
#include "services/constants.h"

namespace {

using Status = uint32_t;

constexpr uint32_t kDefaultCapacity = 32;
constexpr uint32_t kBodyCapacity = 63;
constexpr uint32_t kPagePathCapacity = 256;

QUIBArgument Address(const void *pointer) { return reinterpret_cast<QUIBArgument>(pointer); }

Status Call(const QUIBRequest &request, uint32_t operation, QUIBArgument a1 = 0, QUIBArgument a2 = 0,
            QUIBArgument a3 = 0, QUIBArgument a4 = 0, QUIBArgument a5 = 0) {
    // A record without a callback cannot be answered: every operation fails.
    if (request.hostCallback == nullptr) return QUIB_RESULT_UNKNOWN_FAILURE;
    return request.hostCallback(request.hostContext, operation, a1, a2, a3, a4, a5);
}

// A text passed from its own storage, zero-terminated, with the terminator
// counted. Made afresh for every call so that a count the host overwrote is
// never passed again.
class InputText {
public:
    explicit InputText(const QUIBString &text) : bytes_(text.CText()), count_(text.Length() + 1) {}
    QUIBArgument Bytes() const { return Address(bytes_); }
    QUIBArgument Count() { return Address(&count_); }

private:
    const char *bytes_;
    uint32_t count_;
};

// A private zero-terminated copy of a text, for operations where the host may
// write into what it is given; its count is the text's length plus one.
class WritableCopy {
public:
    explicit WritableCopy(const QUIBString &text) : buffer_(text.Length() + 1), count_(text.Length() + 1) {
        std::memcpy(buffer_.Data(), text.CText(), text.Length());
        *buffer_.ElementAt(text.Length()) = 0;
    }

    QUIBArgument Bytes() const { return Address(buffer_.Data()); }
    QUIBArgument Count() { return Address(&count_); }

private:
    QUIBByteBuffer buffer_;
    uint32_t count_;
};

// The writable copy of a location for QRCP: its count starts as the
// location's length plus one, and the host's answer (a path, longer than the
// location) usually fits the call's own room, so neither the copy nor the
// grown buffer of the retry costs a block.
class LocationBuffer {
public:
    explicit LocationBuffer(const QUIBString &location) {
        Reserve(location.Length() + 1);
        count_ = location.Length() + 1;
        CopyIn(location);
    }

    // Copies the location in again, terminated; the buffer must hold it. The count stays.
    void CopyIn(const QUIBString &location) {
        std::memcpy(Data(), location.CText(), location.Length());
        Data()[location.Length()] = 0;
    }
    // Exactly size bytes of room, the count set to it; the contents are not kept.
    void GrowTo(uint32_t size) {
        Reserve(size);
        count_ = size;
    }
    QUIBArgument Bytes() { return Address(Data()); }
    QUIBArgument Count() { return Address(&count_); }
    uint32_t CountValue() const { return count_; }
    // Makes text the first count bytes the host wrote. A host that claims more
    // than the buffer holds gets the buffer's bytes only.
    void CopyOut(QUIBString &text) {
        const uint32_t length = count_ < size_ ? count_ : size_;
        text.Assign(Data(), length);
    }

private:
    static constexpr uint32_t kRoom = 256;

    void Reserve(uint32_t size) {
        if (size > kRoom) buffer_.Resize(size, QUIBByteBuffer::kDropContents);
        size_ = size;
    }
    char *Data() { return size_ > kRoom ? buffer_.Data() : room_; }

    char room_[kRoom];
    QUIBByteBuffer buffer_;
    uint32_t size_ = 0; // the room there is
    uint32_t count_ = 0;
};

// A buffer the host writes a value into, with its capacity/length count. The
// first, small room is the buffer's own, so that most answers (a tag's name,
// a parameter) cost no block; a larger one is a block of exactly its size.
class OutputBuffer {
public:
    explicit OutputBuffer(uint32_t capacity) : count_(capacity) {
        if (capacity > kDefaultCapacity) buffer_.Resize(capacity, QUIBByteBuffer::kDropContents);
        size_ = capacity;
    }

    QUIBArgument Bytes() const { return Address(Data()); }
    QUIBArgument Count() { return Address(&count_); }
    // After a too-small answer: exactly the room the host asked for; the old
    // contents are not needed.
    void GrowToCount() {
        if (count_ > kDefaultCapacity || buffer_.Size() != 0) {
            buffer_.Resize(count_, QUIBByteBuffer::kDropContents);
            size_ = buffer_.Size();
        } else {
            size_ = count_;
        }
        count_ = size_;
    }
    // The first count bytes the host wrote. A host that claims more than the
    // buffer holds gets the buffer's bytes only.
    QUIBString Value() const {
        const uint32_t length = count_ < size_ ? count_ : size_;
        return length == 0 ? QUIBString() : QUIBString(Data(), length);
    }
    // The same, as the text of the first of known that holds exactly those
    // bytes (sharing its storage), else as a new text.
    QUIBString ValueAmong(const QUIBHashedName *const *known, std::size_t count) const {
        const uint32_t length = count_ < size_ ? count_ : size_;
        for (std::size_t i = 0; i < count; ++i) {
            const QUIBString &text = known[i]->Text();
            if (text.Length() == length && std::memcmp(text.CText(), Data(), length) == 0) return text;
        }
        return Value();
    }

private:
    const char *Data() const { return buffer_.Size() != 0 ? buffer_.Data() : room_; }

    char room_[kDefaultCapacity];
    QUIBByteBuffer buffer_;
    uint32_t size_ = 0; // the room there is
    uint32_t count_;
};

// Calls, and after a too-small answer grows every output buffer and calls once
// more. A second too-small answer is a failure like any other.
template <typename MakeCall>
Status CallGrowingOnce(MakeCall makeCall, OutputBuffer &first, OutputBuffer *second = nullptr) {
    Status status = makeCall();
    if (status != QUIB_STATUS_BUFFER_TOO_SMALL) return status;
    first.GrowToCount();
    if (second != nullptr) second->GrowToCount();
    return makeCall();
}

bool RegisterText(const QUIBRequest &request, uint32_t operation, const QUIBString &text) {
    WritableCopy copy(text);
    return Call(request, operation, copy.Bytes(), copy.Count()) == QUIB_STATUS_OK;
}

// A value asked for without input, written at a1 with its count at a2; empty
// when the host refuses.
QUIBString GetValue(const QUIBRequest &request, uint32_t operation, uint32_t capacity) {
    OutputBuffer result(capacity);
    Status status = CallGrowingOnce([&] { return Call(request, operation, result.Bytes(), result.Count()); }, result);
    if (status != QUIB_STATUS_OK) return QUIBString();
    return result.Value();
}

// A value asked for by name: the name at a1 and a2, the value written at a3
// with its count at a4, and a5 pointing at a fresh copy of *extra (the host
// may write there) unless extra is null. On no, value is left as it was.
bool GetValueOfName(const QUIBRequest &request, uint32_t operation, const QUIBString &name, const uint32_t *extra,
                    QUIBString &value, const QUIBHashedName *const *known = nullptr, std::size_t knownCount = 0) {
    OutputBuffer result(kDefaultCapacity);
    Status status = CallGrowingOnce(
        [&] {
            InputText nameArgument(name);
            uint32_t extraCopy = extra != nullptr ? *extra : 0;
            return Call(request, operation, nameArgument.Bytes(), nameArgument.Count(), result.Bytes(), result.Count(),
                        extra != nullptr ? Address(&extraCopy) : 0);
        },
        result);
    if (status != QUIB_STATUS_OK) return false;
    value = result.ValueAmong(known, knownCount);
    return true;
}

} // namespace

bool HostWriteText(const QUIBRequest &request, const QUIBString &text) {
    if (text.IsEmpty()) return true;
    uint32_t count = text.Length();
    return Call(request, QUIB_OP_WRITE_TEXT, Address(text.CText()), Address(&count)) == QUIB_STATUS_OK;
}

bool HostSetErrorInfo(const QUIBRequest &request, const QUIBString &message, const QUIBString &suggestion) {
    InputText messageArgument(message);
    InputText suggestionArgument(suggestion);
    return Call(request, QUIB_OP_SET_ERROR_INFO, messageArgument.Bytes(), messageArgument.Count(),
                suggestionArgument.Bytes(), suggestionArgument.Count()) == QUIB_STATUS_OK;
}

bool HostRegisterModuleName(const QUIBRequest &request, const QUIBString &name) {
    return RegisterText(request, QUIB_OP_REGISTER_MODULE_NAME, name);
}

bool HostRegisterModuleVersion(const QUIBRequest &request, const QUIBString &version) {
    return RegisterText(request, QUIB_OP_REGISTER_MODULE_VERSION, version);
}

bool HostRegisterModuleAuthor(const QUIBRequest &request, const QUIBString &author) {
    return RegisterText(request, QUIB_OP_REGISTER_MODULE_AUTHOR, author);
}

bool HostRegisterVersionTracker(const QUIBRequest &request, const QUIBString &address) {
    return RegisterText(request, QUIB_OP_REGISTER_VERSION_TRACKER, address);
}

bool HostRegisterTag(const QUIBRequest &request, const QUIBString &name, uint32_t tagKind) {
    WritableCopy copy(name);
    uint32_t kind = tagKind;
    return Call(request, QUIB_OP_REGISTER_TAG, copy.Bytes(), copy.Count(), 0, 0, Address(&kind)) == QUIB_STATUS_OK;
}

QUIBString HostGetTagName(const QUIBRequest &request) {
    // A refused name is empty, so it matches none of the tags. A name written
    // as registered is the constant's own text: no block per tag.
    OutputBuffer result(kDefaultCapacity);
    Status status =
        CallGrowingOnce([&] { return Call(request, QUIB_OP_GET_TAG_NAME, result.Bytes(), result.Count()); }, result);
    if (status != QUIB_STATUS_OK) return QUIBString();
    const florrim::services::ModuleConstants &constants = florrim::services::Constants();
    const QUIBHashedName *names[florrim::services::kTagCount];
    for (std::size_t i = 0; i < florrim::services::kTagCount; ++i)
        names[i] = &constants.tagNames[i];
    return result.ValueAmong(names, florrim::services::kTagCount);
}

bool HostGetTagParameter(const QUIBRequest &request, const QUIBString &name, uint32_t occurrence, QUIBString &value,
                         const QUIBHashedName *const *known, std::size_t knownCount) {
    return GetValueOfName(request, QUIB_OP_GET_TAG_PARAMETER, name, &occurrence, value, known, knownCount);
}

bool HostGetTagParameterAt(const QUIBRequest &request, uint32_t index, QUIBHashedName &name, QUIBString &value) {
    OutputBuffer nameResult(kDefaultCapacity);
    OutputBuffer valueResult(kDefaultCapacity);
    Status status = CallGrowingOnce(
        [&] {
            uint32_t indexCopy = index;
            return Call(request, QUIB_OP_GET_TAG_PARAMETER_AT, nameResult.Bytes(), nameResult.Count(),
                        valueResult.Bytes(), valueResult.Count(), Address(&indexCopy));
        },
        nameResult, &valueResult);
    if (status != QUIB_STATUS_OK) return false;
    // Both are made before either output changes, so running out of memory leaves both as they were.
    QUIBHashedName newName(nameResult.Value(), QUIBHashedName::kFoldCase);
    QUIBString newValue = valueResult.Value();
    name = newName;
    value = newValue;
    return true;
}

QUIBString HostGetTagBody(const QUIBRequest &request) {
    // The host writes straight into the storage of the text that is returned.
    QUIBString body;
    uint32_t room = kBodyCapacity;
    char *block = body.LockBuffer(room);
    if (block == nullptr) return QUIBString();
    uint32_t count = room;
    Status status = Call(request, QUIB_OP_GET_TAG_BODY, Address(block), Address(&count));
    if (status == QUIB_STATUS_BUFFER_TOO_SMALL) {
        body.UnlockBuffer(0);
        room = count;
        block = body.LockBuffer(room);
        if (block == nullptr) return QUIBString();
        count = room;
        status = Call(request, QUIB_OP_GET_TAG_BODY, Address(block), Address(&count));
    }
    if (status != QUIB_STATUS_OK) count = 0;
    body.UnlockBuffer(count < room ? count : room);
    return body;
}

bool HostGetFormArgument(const QUIBRequest &request, const QUIBString &name, QUIBString &value,
                         const QUIBString &defaultValue) {
    const uint32_t zero = 0;
    if (GetValueOfName(request, QUIB_OP_GET_FORM_ARGUMENT, name, &zero, value)) return true;
    value = defaultValue;
    return false;
}

bool HostSetPageVariable(const QUIBRequest &request, const QUIBString &name, const QUIBString &value) {
    InputText nameArgument(name);
    InputText valueArgument(value);
    return Call(request, QUIB_OP_SET_PAGE_VARIABLE, nameArgument.Bytes(), nameArgument.Count(), valueArgument.Bytes(),
                valueArgument.Count()) == QUIB_STATUS_OK;
}

QUIBString HostGetPagePath(const QUIBRequest &request) {
    return GetValue(request, QUIB_OP_GET_PAGE_PATH, kPagePathCapacity);
}

bool HostResolveLocation(const QUIBRequest &request, QUIBString &location) {
    LocationBuffer buffer(location);
    Status status = Call(request, QUIB_OP_RESOLVE_LOCATION, buffer.Bytes(), buffer.Count());
    if (status == QUIB_STATUS_BUFFER_TOO_SMALL) {
        // The location goes in again, so the room asked for must hold it; a
        // host asking for less contradicts itself and the location is kept.
        if (buffer.CountValue() < location.Length() + 1) return false;
        buffer.GrowTo(buffer.CountValue());
        buffer.CopyIn(location);
        status = Call(request, QUIB_OP_RESOLVE_LOCATION, buffer.Bytes(), buffer.Count());
    }
    if (status != QUIB_STATUS_OK) return false;
    // Into the location's own storage when it is not shared and has the room.
    buffer.CopyOut(location);
    return true;
}

bool HostGetPreference(const QUIBRequest &request, const QUIBString &name, QUIBString &value,
                       const QUIBString &defaultValue) {
    if (GetValueOfName(request, QUIB_OP_GET_PREFERENCE, name, nullptr, value)) return true;
    value = defaultValue;
    return false;
}

bool HostSetPreference(const QUIBRequest &request, const QUIBString &name, const QUIBString &value) {
    WritableCopy nameCopy(name);
    WritableCopy valueCopy(value);
    return Call(request, QUIB_OP_SET_PREFERENCE, nameCopy.Bytes(), nameCopy.Count(), valueCopy.Bytes(),
                valueCopy.Count()) == QUIB_STATUS_OK;
}

bool HostRemovePreference(const QUIBRequest &request, const QUIBString &name) {
    WritableCopy copy(name);
    return Call(request, QUIB_OP_REMOVE_PREFERENCE, copy.Bytes(), copy.Count()) == QUIB_STATUS_OK;
}
