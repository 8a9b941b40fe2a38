// The root class of the library and its out-of-memory exception: their out-of-line destructors.
#include "foundation/object.h"

QUIBObject::~QUIBObject() = default;

QUIBObject::MemoryAllocationFailure::~MemoryAllocationFailure() = default;
