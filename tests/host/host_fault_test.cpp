// A callback that fails inside the host itself: the module gets a refusal, the host keeps the cause.
#include "host/protocol.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

using florrim::host::HostSession;
using florrim::host::kStatusHostFault;

QUIBArgument Address(const void *p) { return reinterpret_cast<QUIBArgument>(p); }

// Its QTPm answer cannot be built: the host's memory runs out, or something else throws.
class FailingSession : public HostSession {
public:
    bool outOfMemory = true;

protected:
    uint32_t OnGetTagParameter(std::string_view, uint32_t, std::string &) override {
        if (outOfMemory) throw std::bad_alloc();
        throw std::runtime_error("disk on fire");
    }
};

uint32_t AskParameter(FailingSession &session) {
    char name[] = "fileLocation";
    uint32_t nameCount = sizeof name;
    char value[16];
    uint32_t valueCount = sizeof value;
    uint32_t occurrence = 0;
    return HostSession::Callback(&session, QUIB_OP_GET_TAG_PARAMETER, Address(name), Address(&nameCount),
                                 Address(value), Address(&valueCount), Address(&occurrence));
}

TEST(HostFault, TheHostsOwnMemoryExhaustionIsNamedWithTheOperation) {
    FailingSession session;
    EXPECT_EQ(session.TakeHostFault(), "");
    EXPECT_EQ(AskParameter(session), kStatusHostFault);
    EXPECT_EQ(AskParameter(session), kStatusHostFault);
    // The first fault is kept; taking it clears it.
    EXPECT_EQ(session.TakeHostFault(), "the host ran out of memory while answering the module's QTPm call");
    EXPECT_EQ(session.TakeHostFault(), "");

    session.outOfMemory = false;
    EXPECT_EQ(AskParameter(session), kStatusHostFault);
    EXPECT_EQ(session.TakeHostFault(), "the host failed: disk on fire while answering the module's QTPm call");
}

} // namespace
