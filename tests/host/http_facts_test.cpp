// HTTP dates both ways: known answers for the three forms a client may send, and the one the server writes.
#include "host/server/http_facts.h"

#include <gtest/gtest.h>

namespace {

using florrim::host::HttpDate;
using florrim::host::ParseHttpDate;

TEST(HttpFacts, DatesAreWrittenInTheFixedForm) {
    struct {
        int64_t seconds;
        const char *text;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},          {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},  // a leap day of a century leap year
        {4133980799, "Fri, 31 Dec 2100 23:59:59 GMT"}, // 2100 is no leap year
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HttpDate(c.seconds), c.text);
    }
}

TEST(HttpFacts, EveryAcceptedFormReadsBackTheSameMoment) {
    struct {
        const char *text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},    {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},         {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
        {"Fri, 31 Dec 2100 23:59:59 GMT", 4133980799},   {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1969 08:49:37 GMT", std::nullopt}, {"not a date", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHttpDate(c.text), c.seconds);
    }
}

} // namespace
