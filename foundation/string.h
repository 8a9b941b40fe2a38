// QUIBString: the module's one text type, a counted run of bytes with copy-on-write storage.
//
// Texts are bytes with no encoding; case folding touches only the 26 ASCII
// letters. Copies share one QUIBStringData by reference count (atomic, so that
// texts sharing storage may live on different threads; a single QUIBString
// object is still used by one thread at a time). A text is copied for real only
// when one of its holders changes it. Positions and counts are unsigned 32-bit
// byte offsets; All stands for "to the end" as a count, "at the end" as a
// position and "from the last byte" as a backward start. Out-of-range positions
// and counts are clamped or make the operation do nothing; they are never errors.
//
// Storage grows in fixed 32-byte steps: a text of n bytes has a capacity of
// (n + 32) rounded down to a multiple of 32. A caller that builds a long text
// piece by piece should Reserve() its final size first.
//
// The zero-terminated and byte-pointer arguments of the changing operations
// must not point into the text being changed; the QUIBString forms take care of
// a text used on itself.
#ifndef FLORRIM_FOUNDATION_STRING_H
#define FLORRIM_FOUNDATION_STRING_H

#include <atomic>
#include <cstdint>

#include <florrim/abi.h>

#include "foundation/byte_buffer.h"

enum class QUIBCompareResult : uint32_t {
    Less = QUIB_FOURCC('L', 'e', 's', 's'),
    Equal = QUIB_FOURCC('E', 'q', 'u', 'l'),
    Greater = QUIB_FOURCC('G', 'r', 't', 'r'),
};

namespace florrim {

// Options of the comparing and searching operations, combined with |. A type of its own, so that
// the options of another operation (QUIBHashedName's letter case) cannot be passed here.
enum class TextOptions : uint32_t {
    None = 0,
    IgnoreCase = 1, // fold both sides through the upper-case table
    Backward = 2,   // Find only
};
constexpr TextOptions operator|(TextOptions a, TextOptions b) {
    return static_cast<TextOptions>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr TextOptions operator&(TextOptions a, TextOptions b) {
    return static_cast<TextOptions>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// Everything: as a count, to the end; as a position, at the end.
constexpr uint32_t All = 0xFFFFFFFFu;

// True when options holds every bit of option.
constexpr bool HasOption(TextOptions options, TextOptions option) { return (options & option) == option; }
constexpr TextOptions kIgnoreCase = TextOptions::IgnoreCase;
constexpr TextOptions kBackward = TextOptions::Backward;

// Map a to z onto A to Z (respectively A to Z onto a to z); every other byte onto itself.
extern const unsigned char kUpperCaseTable[256];
extern const unsigned char kLowerCaseTable[256];

} // namespace florrim

// The shared storage of texts. Its block is the ByteBuffer's data; Size() is the capacity.
class QUIBStringData : public QUIBByteBuffer {
public:
    QUIBStringData() = default;

    uint32_t length = 0;                 // bytes in the text; data_[length] is always 0
    std::atomic<uint32_t> references{1}; // holders of this storage
    bool lent = false;                   // the block is lent out by LockBuffer
    // Storage that lives as long as the process (the empty text's): its
    // holders are not counted, so that the threads of a server taking and
    // dropping it never contend for one counter; it always reads as shared.
    bool pinned = false;
};

class QUIBString : public QUIBObject {
public:
    // Making, copying, releasing.
    QUIBString();                                  // the shared empty storage
    QUIBString(const char *text);                  // NOLINT: zero-terminated text, implicit on purpose
    QUIBString(const char *bytes, uint32_t count); // zero bytes included
    explicit QUIBString(char character);           // length 1, even for the byte 0
    QUIBString(const QUIBString &other);           // shares other's storage
    QUIBString(QUIBString &&other) noexcept;       // takes other's storage; other becomes empty
    ~QUIBString() override;

    QUIBString &operator=(const QUIBString &other);
    QUIBString &operator=(QUIBString &&other) noexcept;
    QUIBString &operator=(const char *text);

    void Assign(const QUIBString &other);
    void Assign(const char *text);
    void Assign(const char *bytes, uint32_t count);
    void Clear();

    friend QUIBString operator+(const QUIBString &left, const QUIBString &right);
    friend QUIBString operator+(const char *left, const QUIBString &right);
    friend QUIBString operator+(const QUIBString &left, const char *right);

    // Reading.
    uint32_t Length() const { return data_->length; }
    bool IsEmpty() const { return data_->length == 0; }
    // Valid until the text is next changed or released.
    const char *CText() const { return data_->Data(); }
    // No check: index must not exceed Length() (at Length() it is the terminator).
    char CharAt(uint32_t index) const { return data_->Data()[index]; }
    QUIBString Substring(uint32_t position, uint32_t count = florrim::All) const;
    QUIBCompareResult Compare(const char *text, florrim::TextOptions options = florrim::TextOptions::None) const;
    QUIBCompareResult Compare(const char *bytes, uint32_t count, florrim::TextOptions options) const;
    QUIBCompareResult Compare(const QUIBString &other, florrim::TextOptions options = florrim::TextOptions::None) const;
    bool operator==(const QUIBString &other) const { return Compare(other) == QUIBCompareResult::Equal; }
    bool operator!=(const QUIBString &other) const { return !(*this == other); }

    // Length and storage.
    uint32_t Capacity() const { return data_->Size(); }
    bool SharesStorageWith(const QUIBString &other) const { return data_ == other.data_; }
    void SetLength(uint32_t n);
    void Reserve(uint32_t n);
    void MakeUnique();
    // Lends the storage's block for direct writing of up to n bytes; null when already lent.
    char *LockBuffer(uint32_t n);
    // Takes n (All: the bytes before the first zero byte) as the new length; only while lent.
    void UnlockBuffer(uint32_t n);

    // Changing (each first makes the storage private).
    void Append(char character);
    void Append(const char *text);
    void Append(const char *bytes, uint32_t count);
    void Append(const QUIBString &other);
    void Insert(const char *bytes, uint32_t count, uint32_t position);
    void Insert(const char *text, uint32_t position);
    void Insert(const QUIBString &other, uint32_t position);
    // Returns the change of length (new minus old).
    int32_t Replace(uint32_t position, uint32_t count, const char *bytes, uint32_t byteCount);
    int32_t Replace(uint32_t position, uint32_t count, char character);
    int32_t Replace(uint32_t position, uint32_t count, const QUIBString &other);
    void Cut(uint32_t position, uint32_t count, QUIBString &removed);
    void Remove(uint32_t position, uint32_t count);
    uint32_t RemoveLeft(uint32_t count);
    void Lowercase();

    // Search and conversion.
    bool StartsWith(const char *text, florrim::TextOptions options = florrim::TextOptions::None) const;
    bool StartsWith(const char *bytes, uint32_t count, florrim::TextOptions options) const;
    bool EndsWith(const char *text, florrim::TextOptions options = florrim::TextOptions::None) const;
    bool EndsWith(const char *bytes, uint32_t count, florrim::TextOptions options) const;
    bool EndsWith(const QUIBString &other, florrim::TextOptions options = florrim::TextOptions::None) const;
    // Horspool search in the window of range bytes from start (forward) or
    // ending at start (backward); foundAt is untouched when nothing is found.
    // Patterns are at most 255 bytes long.
    bool Find(const char *pattern, uint32_t patternLength, uint32_t start, uint32_t range, florrim::TextOptions options,
              uint32_t &foundAt) const;
    bool Find(char character, uint32_t start, uint32_t range, florrim::TextOptions options, uint32_t &foundAt) const;
    bool Find(const char *pattern, uint32_t start, uint32_t range, florrim::TextOptions options,
              uint32_t &foundAt) const;
    bool Find(const QUIBString &pattern, uint32_t start, uint32_t range, florrim::TextOptions options,
              uint32_t &foundAt) const;
    // True when the whole text is one of "true", "t", "yes", "y", "on", "1", in any case.
    bool IsTrue() const;
    // Replaces every occurrence; the inserted text is never searched again. Returns the count.
    uint32_t ReplaceAll(const char *pattern, const QUIBString &replacement,
                        florrim::TextOptions options = florrim::TextOptions::None);
    uint32_t TrimLeft(const char *set);
    uint32_t TrimRight(const char *set);
    uint32_t Trim(const char *set);
    uint32_t TrimRightChar(char character, uint32_t maxCount);
    void Reverse();

    // The number of holders of this text's storage, for tests and diagnostics.
    uint32_t References() const { return data_->references.load(std::memory_order_relaxed); }

    // The length of a zero-terminated text (0 for null); one longer than a count can
    // hold raises MemoryAllocationFailure, as any text too long to keep does.
    static uint32_t TextLength(const char *text);

private:
    explicit QUIBString(QUIBStringData *data) : data_(data) {}
    static QUIBStringData *SharedEmpty();
    static QUIBStringData *NewStorage(uint32_t length);
    static void Release(QUIBStringData *data);
    // The core of every edit: replaces count bytes at position (both within the
    // text) by byteCount new bytes, making the storage private first.
    void Splice(uint32_t position, uint32_t count, const char *bytes, uint32_t byteCount);

    QUIBStringData *data_;
};

namespace florrim {

// value in base radix (2 to 36; any other radix gives the empty text), left-padded
// with "0" to at least minDigits digits; upper-case letters for digits from 10.
QUIBString NumberToText(uint32_t value, uint8_t radix = 10, uint8_t minDigits = 1);
// The same for 64-bit values: sizes of files beyond 4 GiB are written exactly.
QUIBString NumberToText64(uint64_t value, uint8_t radix = 10, uint8_t minDigits = 1);
// Decodes \\ \n \r \t \v in place, and with numeric the three-digit escapes \0dd to \2dd.
void DecodeEscapes(QUIBString &text, bool numeric);

} // namespace florrim

#endif
