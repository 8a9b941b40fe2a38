// QUIBArray: a growable array that holds exactly as many elements as it was last grown to.
//
// Insert grows by one element and so reallocates and copies every time: a
// caller that appends many elements should SetCount() to the final (or a
// generously estimated) count first and fill the elements with At(), then
// SetCount() down to the number used. Shrinking keeps the block.
#ifndef FLORRIM_FOUNDATION_ARRAY_H
#define FLORRIM_FOUNDATION_ARRAY_H

#include <cstddef>
#include <cstdint>

#include "foundation/object.h"
#include "foundation/string.h"

template <typename E> class QUIBArray : public QUIBObject {
public:
    QUIBArray() = default;
    QUIBArray(const QUIBArray &) = delete;
    QUIBArray &operator=(const QUIBArray &) = delete;
    ~QUIBArray() override { delete[] items_; }

    uint32_t Count() const { return count_; }
    // index must be below Count().
    E &At(uint32_t index) { return items_[index]; }
    const E &At(uint32_t index) const { return items_[index]; }

    // Growth makes a block of exactly n default-made elements and assigns the
    // old ones into it; a smaller n only lowers the count. On failure
    // (MemoryAllocationFailure) the array is unchanged.
    virtual void SetCount(uint32_t n) {
        if (n > count_) {
            // A count whose block size cannot be expressed is exhausted memory
            // too, not a different kind of failure.
            if (n > (SIZE_MAX - 2 * sizeof(std::size_t)) / sizeof(E)) throw MemoryAllocationFailure();
            E *grown = new E[n];
            try {
                for (uint32_t i = 0; i < count_; ++i)
                    grown[i] = items_[i];
            } catch (...) {
                delete[] grown;
                throw;
            }
            delete[] items_;
            items_ = grown;
        }
        count_ = n;
    }

    // Inserts a copy at min(index, Count()); All appends.
    void Insert(const E &element, uint32_t index) {
        if (count_ == florrim::All) throw MemoryAllocationFailure();
        const uint32_t at = index > count_ ? count_ : index;
        E copy = element; // element may live in this array
        SetCount(count_ + 1);
        for (uint32_t i = count_ - 1; i > at; --i)
            items_[i] = items_[i - 1];
        items_[at] = copy;
    }

protected:
    E *items_ = nullptr;
    uint32_t count_ = 0;
};

#endif
