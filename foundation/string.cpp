// QUIBString: making, sharing, growing and editing texts; the case tables and the shared empty storage.
#include "foundation/string.h"

#include <cstring>
#include <functional>
#include <new>
#include <utility>

using florrim::All;
using florrim::HasOption;
using florrim::kIgnoreCase;
using florrim::kLowerCaseTable;
using florrim::kUpperCaseTable;
using florrim::TextOptions;

const unsigned char florrim::kUpperCaseTable[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B,
    0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E,
    0x5F, 0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51,
    0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84,
    0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
    0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD,
    0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3,
    0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6,
    0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

const unsigned char florrim::kLowerCaseTable[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
    0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E,
    0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,
    0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84,
    0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
    0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD,
    0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3,
    0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6,
    0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

namespace {

constexpr uint32_t kGrowthStep = 32;

// The smallest multiple of 32 above n: (n + 32) rounded down to a multiple of 32.
uint32_t CapacityFor(uint32_t n) {
    if (n > UINT32_MAX - kGrowthStep) throw QUIBObject::MemoryAllocationFailure();
    return (n + kGrowthStep) & ~(kGrowthStep - 1);
}

uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

QUIBStringData *Retained(QUIBStringData *data) {
    // Taking a reference needs no ordering: the taker already sees the storage through a live holder.
    if (!data->pinned) data->references.fetch_add(1, std::memory_order_relaxed);
    return data;
}

// Acquire pairs with the release of every earlier holder's drop, so that a
// storage seen as private is seen with all the bytes those holders wrote.
bool IsShared(const QUIBStringData *data) { return data->references.load(std::memory_order_acquire) != 1; }

// The empty storage's block is static: the empty text needs no allocation and
// can be handed out by a move, which must not fail.
class SharedEmptyStorage : public QUIBStringData {
public:
    explicit SharedEmptyStorage(char *block) {
        data_ = block;
        size_ = kGrowthStep;
        pinned = true;
        references.store(2, std::memory_order_relaxed); // shared, whoever asks
    }
};

} // namespace

uint32_t QUIBString::TextLength(const char *text) {
    if (text == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    if (length > UINT32_MAX) throw QUIBObject::MemoryAllocationFailure();
    return static_cast<uint32_t>(length);
}

QUIBStringData *QUIBString::SharedEmpty() {
    // Made in place on first use (the language makes that safe across threads)
    // and never destroyed, so texts released while the process ends still find it.
    alignas(SharedEmptyStorage) static unsigned char place[sizeof(SharedEmptyStorage)];
    static char block[kGrowthStep];
    static QUIBStringData *const empty = new (place) SharedEmptyStorage(block);
    return empty;
}

QUIBStringData *QUIBString::NewStorage(uint32_t length) {
    const uint32_t capacity = CapacityFor(length);
    auto *data = new QUIBStringData();
    try {
        data->Resize(capacity, QUIBByteBuffer::kDropContents);
    } catch (...) {
        delete data;
        throw;
    }
    data->length = length;
    data->Data()[length] = 0;
    return data;
}

void QUIBString::Release(QUIBStringData *data) {
    if (data->pinned) return;
    if (data->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data;
}

QUIBString::QUIBString() : data_(Retained(SharedEmpty())) {}

QUIBString::QUIBString(const char *text) : QUIBString(text, TextLength(text)) {}

QUIBString::QUIBString(const char *bytes, uint32_t count)
    : data_(count == 0 || bytes == nullptr ? Retained(SharedEmpty()) : NewStorage(count)) {
    if (data_->length != 0) std::memcpy(data_->Data(), bytes, count);
}

QUIBString::QUIBString(char character) : data_(NewStorage(1)) { data_->Data()[0] = character; }

QUIBString::QUIBString(const QUIBString &other) : data_(Retained(other.data_)) {}

QUIBString::QUIBString(QUIBString &&other) noexcept : data_(other.data_) { other.data_ = Retained(SharedEmpty()); }

QUIBString::~QUIBString() { Release(data_); }

QUIBString &QUIBString::operator=(const QUIBString &other) {
    Assign(other);
    return *this;
}

QUIBString &QUIBString::operator=(QUIBString &&other) noexcept {
    if (this != &other) {
        QUIBStringData *old = data_;
        data_ = other.data_;
        other.data_ = Retained(SharedEmpty());
        Release(old);
    }
    return *this;
}

QUIBString &QUIBString::operator=(const char *text) {
    Assign(text);
    return *this;
}

void QUIBString::Assign(const QUIBString &other) {
    if (data_ == other.data_) return;
    QUIBStringData *old = data_;
    data_ = Retained(other.data_);
    Release(old);
}

void QUIBString::Assign(const char *text) { Assign(text, TextLength(text)); }

void QUIBString::Assign(const char *bytes, uint32_t count) {
    if (count == 0 || bytes == nullptr) {
        // A private storage keeps its room; a shared one is not copied just to be emptied.
        if (IsShared(data_)) {
            Clear();
        } else {
            SetLength(0);
        }
        return;
    }
    SetLength(count);
    std::memmove(data_->Data(), bytes, count);
}

void QUIBString::Clear() {
    QUIBStringData *old = data_;
    data_ = Retained(SharedEmpty());
    Release(old);
}

QUIBString operator+(const QUIBString &left, const QUIBString &right) {
    if (right.IsEmpty()) return left;
    if (left.IsEmpty()) return right;
    QUIBString result(left);
    result.Append(right); // one new storage, sized for both sides
    return result;
}

QUIBString operator+(const char *left, const QUIBString &right) {
    const uint32_t leftLength = QUIBString::TextLength(left);
    if (leftLength == 0) return right;
    if (right.Length() > UINT32_MAX - leftLength) throw QUIBObject::MemoryAllocationFailure();
    QUIBString result;
    result.Reserve(leftLength + right.Length());
    result.Append(left, leftLength);
    result.Append(right);
    return result;
}

QUIBString operator+(const QUIBString &left, const char *right) {
    const uint32_t rightLength = QUIBString::TextLength(right);
    if (rightLength == 0) return left;
    QUIBString result(left);
    result.Append(right, rightLength);
    return result;
}

QUIBString QUIBString::Substring(uint32_t position, uint32_t count) const {
    const uint32_t length = data_->length;
    if (position >= length) return QUIBString();
    const uint32_t taken = Smaller(count, length - position);
    if (taken == length) return *this;
    return QUIBString(data_->Data() + position, taken);
}

QUIBCompareResult QUIBString::Compare(const char *text, TextOptions options) const {
    return Compare(text, TextLength(text), options);
}

QUIBCompareResult QUIBString::Compare(const char *bytes, uint32_t count, TextOptions options) const {
    const uint32_t length = data_->length;
    const uint32_t common = Smaller(length, count);
    const auto *mine = reinterpret_cast<const unsigned char *>(data_->Data());
    const auto *theirs = reinterpret_cast<const unsigned char *>(bytes);
    const bool fold = HasOption(options, kIgnoreCase);
    for (uint32_t i = 0; i < common; ++i) {
        unsigned char a = mine[i];
        unsigned char b = theirs[i];
        if (fold) {
            a = kUpperCaseTable[a];
            b = kUpperCaseTable[b];
        }
        if (a != b) {
            // Bytes order as signed 8-bit values: 0x80 to 0xFF come before 0x00 to 0x7F.
            return static_cast<signed char>(a) < static_cast<signed char>(b) ? QUIBCompareResult::Less
                                                                             : QUIBCompareResult::Greater;
        }
    }
    if (length == count) return QUIBCompareResult::Equal;
    return length < count ? QUIBCompareResult::Less : QUIBCompareResult::Greater;
}

QUIBCompareResult QUIBString::Compare(const QUIBString &other, TextOptions options) const {
    if (data_ == other.data_) return QUIBCompareResult::Equal;
    return Compare(other.data_->Data(), other.data_->length, options);
}

void QUIBString::SetLength(uint32_t n) {
    if (!IsShared(data_)) {
        if (data_->Size() <= n) data_->Resize(CapacityFor(n), QUIBByteBuffer::kKeepContents);
        data_->length = n;
    } else {
        QUIBStringData *fresh = NewStorage(n);
        std::memcpy(fresh->Data(), data_->Data(), Smaller(data_->length, n));
        Release(data_);
        data_ = fresh;
    }
    data_->Data()[n] = 0;
}

void QUIBString::Reserve(uint32_t n) {
    const uint32_t length = data_->length;
    if (n < length) return;
    if (!IsShared(data_)) {
        if (data_->Size() <= n) data_->Resize(CapacityFor(n), QUIBByteBuffer::kKeepContents);
        return;
    }
    QUIBStringData *fresh = NewStorage(n);
    std::memcpy(fresh->Data(), data_->Data(), length + 1); // the terminator too
    fresh->length = length;
    Release(data_);
    data_ = fresh;
}

void QUIBString::MakeUnique() {
    if (IsShared(data_)) SetLength(data_->length);
}

char *QUIBString::LockBuffer(uint32_t n) {
    if (data_->lent) return nullptr;
    SetLength(n);
    data_->lent = true;
    return data_->Data();
}

void QUIBString::UnlockBuffer(uint32_t n) {
    if (!data_->lent) return;
    // Never beyond what was lent: bytes past it were not the caller's to write.
    const uint32_t lentLength = data_->length;
    if (n == All) {
        const void *zero = std::memchr(data_->Data(), 0, lentLength);
        n = zero == nullptr ? lentLength : static_cast<uint32_t>(static_cast<const char *>(zero) - data_->Data());
    } else if (n > lentLength) {
        n = lentLength;
    }
    data_->length = n;
    data_->Data()[n] = 0;
    data_->lent = false;
}

void QUIBString::Splice(uint32_t position, uint32_t count, const char *bytes, uint32_t byteCount) {
    if (count == 0 && byteCount == 0) return;
    // New bytes taken from this text's own block (the text inserted into
    // itself, or a text sharing its storage) must survive the edit: holding the
    // block makes it shared, so the edit works on a fresh copy and leaves them be.
    QUIBString keep;
    const char *block = data_->Data();
    if (byteCount != 0 && std::greater_equal<const char *>()(bytes, block) &&
        std::less<const char *>()(bytes, block + data_->Size())) {
        keep.Assign(*this);
    }
    const uint32_t length = data_->length;
    const uint32_t tail = length - position - count;
    if (byteCount > count) {
        if (byteCount - count > UINT32_MAX - length) throw QUIBObject::MemoryAllocationFailure();
        SetLength(length + (byteCount - count));
        char *d = data_->Data();
        std::memmove(d + position + byteCount, d + position + count, tail);
    } else {
        MakeUnique();
        char *d = data_->Data();
        std::memmove(d + position + byteCount, d + position + count, tail);
        SetLength(length - (count - byteCount));
    }
    if (byteCount != 0) std::memcpy(data_->Data() + position, bytes, byteCount);
}

void QUIBString::Append(char character) { Splice(data_->length, 0, &character, 1); }

void QUIBString::Append(const char *text) { Append(text, TextLength(text)); }

void QUIBString::Append(const char *bytes, uint32_t count) { Splice(data_->length, 0, bytes, count); }

void QUIBString::Append(const QUIBString &other) { Append(other.CText(), other.Length()); }

void QUIBString::Insert(const char *bytes, uint32_t count, uint32_t position) {
    Splice(Smaller(position, data_->length), 0, bytes, count);
}

void QUIBString::Insert(const char *text, uint32_t position) { Insert(text, TextLength(text), position); }

void QUIBString::Insert(const QUIBString &other, uint32_t position) { Insert(other.CText(), other.Length(), position); }

int32_t QUIBString::Replace(uint32_t position, uint32_t count, const char *bytes, uint32_t byteCount) {
    const uint32_t length = data_->length;
    if (position >= length) return 0;
    Splice(position, Smaller(count, length - position), bytes, byteCount);
    return static_cast<int32_t>(static_cast<int64_t>(data_->length) - static_cast<int64_t>(length));
}

int32_t QUIBString::Replace(uint32_t position, uint32_t count, char character) {
    return Replace(position, count, &character, 1);
}

int32_t QUIBString::Replace(uint32_t position, uint32_t count, const QUIBString &other) {
    return Replace(position, count, other.CText(), other.Length());
}

void QUIBString::Cut(uint32_t position, uint32_t count, QUIBString &removed) {
    removed.Clear();
    const uint32_t length = data_->length;
    if (position >= length) return;
    const uint32_t taken = Smaller(count, length - position);
    // Both steps that can fail come before removed receives anything.
    QUIBString piece(data_->Data() + position, taken);
    Splice(position, taken, nullptr, 0);
    removed = std::move(piece);
}

void QUIBString::Remove(uint32_t position, uint32_t count) {
    const uint32_t length = data_->length;
    if (position >= length) return;
    Splice(position, Smaller(count, length - position), nullptr, 0);
}

uint32_t QUIBString::RemoveLeft(uint32_t count) {
    const uint32_t removed = Smaller(count, data_->length);
    Splice(0, removed, nullptr, 0);
    return removed;
}

void QUIBString::Lowercase() {
    const uint32_t length = data_->length;
    if (length == 0) return;
    MakeUnique();
    auto *bytes = reinterpret_cast<unsigned char *>(data_->Data());
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = kLowerCaseTable[bytes[i]];
}
