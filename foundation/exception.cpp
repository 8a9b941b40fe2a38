// QUIBException: cloning and the empty description shared by every exception.
#include "foundation/exception.h"

#include "foundation/string.h"

QUIBException::~QUIBException() = default;

QUIBException *QUIBException::Clone() const { return new QUIBException(); }

const QUIBString &QUIBException::Description() const {
    // Points to the shared empty storage, so it takes no block from either heap.
    static const QUIBString empty;
    return empty;
}
