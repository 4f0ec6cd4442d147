/*
 * Checks how text becomes an address: numeric forms as inet_addr reads them, names by lookup, and
 * 0 for missing text or a name that does not resolve.
 */
#include <gtest/gtest.h>

#include "protocol/ResolveAddress.h"

using namespace quarventa::protocol;

namespace {

TEST(ResolveAddress, Cases) {
    struct Case {
        const char* text;
        uint32_t expected;  // host order
    };
    // Malformed dotted text and the broadcast address both give 0xFFFFFFFF, so the result alone
    // cannot tell them apart.
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"192.168.1.250", 0xC0A801FAu},
        {"300.1.1.1", 0xFFFFFFFFu},  // inet_addr's error value
        {"255.255.255.255", 0xFFFFFFFFu},
        {"1.2.3.4.5", 0xFFFFFFFFu},
        {"10.1", 0x0A000001u},  // inet_addr's short form
        {"localhost", 0x7F000001u},
        {"no-such-unit.invalid", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ResolveAddress(c.text).Value(), c.expected);
    }
}

}  // namespace
