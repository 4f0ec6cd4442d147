#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/Ipv4Address.h"

using namespace quarventa::protocol;

namespace {

TEST(Ipv4Address, DottedTextInAndOut) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;  // none: not an address
    };
    const Case cases[] = {
        {"192.168.1.250", 0xC0A801FAu},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.0.0.010", std::nullopt},  // a leading zero reads as octal elsewhere
        {"", std::nullopt},
        {"10.0.0", std::nullopt},
        {"10.0.0.1.", std::nullopt},
        {"10.0.0.1.5", std::nullopt},
        {"256.0.0.1", std::nullopt},
        {"10.0.0.1000", std::nullopt},
        {"10..0.1", std::nullopt},
        {" 10.0.0.1", std::nullopt},
        {"10.0.0.-1", std::nullopt},
        {"unit-1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Ipv4Address> parsed = Ipv4Address::FromDotted(c.text);
        // A mismatch ends the test here, so below the skip both optionals are known to hold a
        // value and can be dereferenced.
        ASSERT_EQ(parsed.has_value(), c.value.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->Value(), *c.value);
        EXPECT_EQ(parsed->ToDotted(), std::string(c.text));
    }
}

TEST(Ipv4Address, OrdersByItsNumberAndKnowsTheUnspecifiedAndBroadcastAddresses) {
    // As numbers these are 0x0A000009 and 0x0A000100: the third octet outweighs a larger fourth
    // one.
    EXPECT_LT(Ipv4Address::FromOctets(10, 0, 0, 9), Ipv4Address::FromOctets(10, 0, 1, 0));
    EXPECT_EQ(Ipv4Address::FromOctets(192, 168, 1, 20), Ipv4Address(0xC0A80114));
    EXPECT_TRUE(Ipv4Address().IsUnspecified());
    EXPECT_FALSE(Ipv4Address::FromOctets(0, 0, 0, 1).IsUnspecified());
    EXPECT_EQ(Ipv4Address::LimitedBroadcast().ToDotted(), "255.255.255.255");
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Endpoint{Ipv4Address(1), 1202}), (Endpoint{Ipv4Address(1), 1202}));
    EXPECT_NE((Endpoint{Ipv4Address(1), 1202}), (Endpoint{Ipv4Address(1), 1203}));
}

}  // namespace
