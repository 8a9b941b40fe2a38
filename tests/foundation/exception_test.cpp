// Tests of the exception classes: a handler of the root catches every exception of the module.
#include "foundation/exception.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "foundation/object.h"
#include "foundation/string.h"

namespace {

TEST(Exception, AHandlerOfTheRootCatchesOutOfMemory) {
    bool caught = false;
    try {
        throw QUIBObject::MemoryAllocationFailure();
    } catch (const QUIBException &) {
        caught = true;
    }
    EXPECT_TRUE(caught);
}

} // namespace
