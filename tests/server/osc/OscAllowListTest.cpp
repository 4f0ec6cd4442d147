// Who may send OSC, and where it listens.
#include <gtest/gtest.h>

#include "server/osc/OscAllowList.h"

using namespace quarventa;
using namespace quarventa::server::osc;

namespace {

protocol::Ipv4Address At(const char* dotted) {
    return *protocol::Ipv4Address::FromDotted(dotted);
}

TEST(OscAllowList, NetworksAreParsedAndHoldTheirAddresses) {
    struct Case {
        const char* network;
        const char* address;
        bool holds;
    };
    const Case cases[] = {
        {"10.1.2.0/24", "10.1.2.255", true},      {"10.1.2.0/24", "10.1.3.0", false},
        {"10.1.2.77/24", "10.1.2.1", true},  // host bits are cleared
        {"10.1.2.3", "10.1.2.3", true},           {"10.1.2.3", "10.1.2.4", false},
        {"10.1.2.3/32", "10.1.2.3", true},        {"0.0.0.0/0", "192.168.1.1", true},
        {"192.168.0.0/16", "192.169.0.1", false}, {"172.16.0.0/12", "172.31.255.255", true},
    };
    for (const Case& c : cases) {
        const auto network = Ipv4Network::Parse(c.network);
        ASSERT_TRUE(network) << c.network;
        EXPECT_EQ(network->Holds(At(c.address)), c.holds) << c.network << " " << c.address;
    }
    for (const char* bad : {"", "10.1.2.0/", "10.1.2.0/33", "10.1.2.0/-1", "10.1.2/24",
                            "10.1.2.0/24x", "10.1.2.0/024", "host/24", "10.1.2.0 /24"}) {
        EXPECT_FALSE(Ipv4Network::Parse(bad)) << bad;
    }
}

TEST(OscAllowList, WithoutNetworksOnlyLoopbackIsHeard) {
    const OscAllowList loopback;
    EXPECT_TRUE(loopback.Allows(At("127.0.0.1")));
    EXPECT_TRUE(loopback.Allows(At("127.5.0.9")));
    EXPECT_FALSE(loopback.Allows(At("10.0.0.1")));
    const OscAllowList lab({*Ipv4Network::Parse("10.1.2.0/24"), *Ipv4Network::Parse("10.9.9.9")});
    EXPECT_TRUE(lab.Allows(At("10.1.2.40")));
    EXPECT_TRUE(lab.Allows(At("10.9.9.9")));
    EXPECT_FALSE(lab.Allows(At("10.9.9.8")));
    EXPECT_FALSE(lab.Allows(At("127.0.0.1"))) << "given networks are the only ones";
}

TEST(OscAllowList, ListenIsAPortOrAnAddressAndPort) {
    struct Case {
        const char* text;
        const char* address;  // nullptr: refused
        uint16_t port;
    };
    const Case cases[] = {
        {"9000", "127.0.0.1", 9000},
        {"0.0.0.0:9000", "0.0.0.0", 9000},
        {"10.1.2.1:1", "10.1.2.1", 1},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"65536", nullptr, 0},
        {"0", nullptr, 0},
        {"", nullptr, 0},
        {"10.1.2.1:", nullptr, 0},
        {":9000", nullptr, 0},
        {"host:9000", nullptr, 0},
        {"9000x", nullptr, 0},
        {"-1", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto at = ParseOscListen(c.text);
        ASSERT_EQ(at.has_value(), c.address != nullptr) << c.text;
        if (!at) continue;
        EXPECT_EQ(at->address, At(c.address)) << c.text;
        EXPECT_EQ(at->port, c.port) << c.text;
    }
}

}  // namespace
