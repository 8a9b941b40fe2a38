// QUIBByteBuffer: growth to exactly the size asked, and release of the block.
#include "foundation/byte_buffer.h"

#include <cstring>

QUIBByteBuffer::QUIBByteBuffer(uint32_t size, Growth growth) { Resize(size, growth); }

QUIBByteBuffer::~QUIBByteBuffer() { delete[] data_; }

char *QUIBByteBuffer::Resize(uint32_t size, Growth growth) {
    if (size > size_) {
        // Allocated before anything changes, so a failure leaves the buffer as it was.
        char *grown = new char[size];
        if (growth == kKeepContents && data_ != nullptr) std::memcpy(grown, data_, size_);
        delete[] data_;
        data_ = grown;
    }
    size_ = size;
    return data_;
}
