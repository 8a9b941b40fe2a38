// QUIBException: the root's destructor, defined once so the class has one home for its vtable.
#include "foundation/exception.h"

QUIBException::~QUIBException() = default;
