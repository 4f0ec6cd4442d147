#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "protocol/ResolveAddress.h"

using namespace quarventa::protocol;

namespace {

TEST(ResolveAddress, Cases) {
    struct Case {
        const char* text;
        uint32_t expected;  // network order
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"192.168.1.250", inet_addr("192.168.1.250")},
        {"300.1.1.1", 0xFFFFFFFFu},  // inet_addr's error value
        {"255.255.255.255", 0xFFFFFFFFu},
        {"1.2.3.4.5", 0xFFFFFFFFu},
        {"localhost", inet_addr("127.0.0.1")},
        {"no-such-unit.invalid", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ResolveAddress(c.text), c.expected);
    }
}

}  // namespace
