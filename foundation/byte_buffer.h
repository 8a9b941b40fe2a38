// QUIBByteBuffer: a block of raw bytes that grows to exactly the size asked for.
//
// The buffer owns its block and is never copied. Shrinking only lowers the
// recorded size: the block stays, and a later growth reallocates as soon as the
// request exceeds the recorded size, even if the block would be large enough.
#ifndef FLORRIM_FOUNDATION_BYTE_BUFFER_H
#define FLORRIM_FOUNDATION_BYTE_BUFFER_H

#include <cstdint>

#include "foundation/object.h"

class QUIBByteBuffer : public QUIBObject {
public:
    // What Resize does with the bytes already held when it grows the block.
    enum class Growth : uint32_t {
        DropContents = 0, // the grown block's bytes are undefined
        KeepContents = 2, // the old bytes are copied to the start of the grown block
    };
    static constexpr Growth kDropContents = Growth::DropContents;
    static constexpr Growth kKeepContents = Growth::KeepContents;

    explicit QUIBByteBuffer(uint32_t size = 0, Growth growth = kDropContents);
    ~QUIBByteBuffer() override;
    QUIBByteBuffer(const QUIBByteBuffer &) = delete;
    QUIBByteBuffer &operator=(const QUIBByteBuffer &) = delete;

    // Grows to exactly size bytes when size exceeds Size(), keeping the old
    // bytes only with kKeepContents; raises MemoryAllocationFailure with the
    // buffer unchanged when no block can be had. Returns Data().
    char *Resize(uint32_t size, Growth growth);

    char *Data() const { return data_; }
    uint32_t Size() const { return size_; }
    // No check: index must be below Size().
    char *ElementAt(uint32_t index) const { return data_ + index; }

protected:
    char *data_ = nullptr;
    uint32_t size_ = 0;
};

#endif
