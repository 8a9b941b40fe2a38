// Tests of the exception classes: cloning to the base class and the shared empty description.
#include "foundation/exception.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "foundation/object.h"
#include "foundation/string.h"

namespace {

TEST(Exception, CloneIsAlwaysOfTheBaseClass) {
    const QUIBObject::MemoryAllocationFailure failure;
    const QUIBException &asBase = failure;
    QUIBException *clone = asBase.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(typeid(*clone) == typeid(QUIBException));
    QUIBException *cloneOfClone = clone->Clone();
    EXPECT_TRUE(typeid(*cloneOfClone) == typeid(QUIBException));
    delete cloneOfClone;
    delete clone;
}

TEST(Exception, DescriptionIsOneConstantEmptyText) {
    const QUIBException base;
    const QUIBObject::MemoryAllocationFailure failure;
    EXPECT_TRUE(base.Description().IsEmpty());
    EXPECT_TRUE(failure.Description().IsEmpty());
    EXPECT_EQ(&base.Description(), &failure.Description());
}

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
