// The admin secrets: what matches a token, and the line that tells the operator the address.
#include "host/server/admin_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using florrim::host::AdminAddressLine;
using florrim::host::AdminGate;
using florrim::host::SameSecret;

TEST(AdminGateTest, OnlyTheWholeSecretMatches) {
    const std::string secret = "0123456789abcdef";
    struct Case {
        std::string offered;
        bool matches;
    } cases[] = {
        {secret, true},
        {"", false},
        {secret.substr(0, 15), false},
        {secret + "0", false},
        {secret + secret, false}, // the secret twice: the offered length is compared too
        {"0123456789abcdeF", false},
        {"1123456789abcdef", false},
        {std::string("0123456789abcdef\0", 17), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SameSecret(c.offered, secret), c.matches) << c.offered;
    }
    EXPECT_FALSE(SameSecret("", "")) << "an empty secret never matches";
}

TEST(AdminGateTest, TheAddressLineHoldsTheToken) {
    AdminGate gate;
    std::string error;
    ASSERT_TRUE(gate.Open("", ".", &error)) << error;
    EXPECT_EQ(AdminAddressLine("http://127.0.0.1:8080", gate),
              "florrim-host: admin page http://127.0.0.1:8080/_florrim/preferences?token=" + gate.Token());
    EXPECT_TRUE(gate.TokenMatches(gate.Token()));
    EXPECT_FALSE(gate.TokenMatches(gate.Csrf()));
}

} // namespace
