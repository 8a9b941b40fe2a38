// QUIBObject: the common root of the library's classes, and the out-of-memory exception.
#ifndef FLORRIM_FOUNDATION_OBJECT_H
#define FLORRIM_FOUNDATION_OBJECT_H

#include "foundation/exception.h"
#include "foundation/memory.h"

class QUIBObject {
public:
    // Raised when neither the host nor the module's own heap can give a block.
    class MemoryAllocationFailure : public QUIBException {
    public:
        ~MemoryAllocationFailure() override;
    };

    QUIBObject() = default;
    QUIBObject(const QUIBObject &) = default;
    QUIBObject &operator=(const QUIBObject &) = default;
    virtual ~QUIBObject();
};

#endif
