#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
// After <net/if.h>, which it then leaves alone: the IF_OPER_ states.
#include <linux/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/InterfaceWatch.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/UnitAddress.h"

using namespace quarventa::protocol;

namespace {

Ipv4Address Host(const char* dotted) {
    return *Ipv4Address::FromDotted(dotted);
}

TEST(UnitAddress, OnlyAnAddressOfOneUnitPasses) {
    LocalInterfaces interfaces;
    interfaces.AddOwn(Host("10.9.8.7"));
    interfaces.AddBroadcast(Host("10.9.8.255"));
    interfaces.AddBroadcast(Host("172.20.255.255"));
    struct Case {
        const char* address;
        bool single;
    };
    const Case cases[] = {
        {"10.9.8.20", true},        {"10.9.8.7", true},         {"10.9.9.255", true},
        {"192.168.1.250", true},    {"223.255.255.255", true},  {"240.0.0.1", true},
        {"0.0.0.0", false},         {"255.255.255.255", false}, {"10.9.8.255", false},
        {"172.20.255.255", false},  {"224.0.0.0", false},       {"224.0.0.251", false},
        {"239.255.255.250", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSingleUnitAddress(Host(c.address), interfaces), c.single) << c.address;
    }
}

TEST(LocalInterfaces, HoldsEachAddressOnceUpToItsCapacity) {
    LocalInterfaces interfaces;
    for (uint32_t i = 0; i < LocalInterfaces::kCapacity + 5; ++i) {
        interfaces.AddOwn(Ipv4Address(0x0A000000 + i));
        interfaces.AddOwn(Ipv4Address(0x0A000000 + i));
    }
    EXPECT_EQ(interfaces.OwnCount(), LocalInterfaces::kCapacity);
    EXPECT_TRUE(interfaces.IsOwn(Ipv4Address(0x0A000000)));
    EXPECT_FALSE(interfaces.IsOwn(Ipv4Address(0x0A000000 + LocalInterfaces::kCapacity)));
    EXPECT_FALSE(interfaces.IsBroadcast(Ipv4Address(0x0A000000)));
}

// The real interfaces of a network namespace of the test's own, built on a thread of its own (a
// network namespace belongs to a thread; `ip` run from that thread works in it).
TEST(SystemInterfaces, ReadsTheAddressesAndBroadcastsOfTheNamespace) {
    LocalInterfaces read;
    std::string problem;
    std::thread inside([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            problem = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        const char* setUp =
            "ip link set lo up && ip link add qv0 type veth peer name qv1 && "
            "ip addr add 10.9.8.7/24 brd + dev qv0 && "
            "ip addr add 172.20.0.1/16 brd 172.20.255.255 dev qv0 && "
            // Without brd, as an address is often added: its network's broadcast still counts.
            "ip addr add 10.7.6.1/24 dev qv0 && "
            // A /31 and a /32 have no broadcast address: both ends of a /31 are hosts.
            "ip addr add 10.5.0.0/31 dev qv0 && ip addr add 10.4.0.9/32 dev qv0 && "
            "ip link set qv0 up";
        if (std::system(setUp) != 0) {
            problem = "could not build the interfaces";
            return;
        }
        read = SystemInterfaces().Read();
    });
    inside.join();
    if (problem.rfind("unshare", 0) == 0) GTEST_SKIP() << problem;
    ASSERT_TRUE(problem.empty()) << problem;

    EXPECT_EQ(read.OwnCount(), 6u);
    for (const char* own : {"127.0.0.1", "10.9.8.7", "172.20.0.1", "10.7.6.1", "10.5.0.0"}) {
        EXPECT_TRUE(read.IsOwn(Host(own))) << own;
    }
    struct Case {
        const char* address;
        bool single;
    };
    const Case cases[] = {
        {"10.9.8.255", false}, {"172.20.255.255", false}, {"10.7.6.255", false},
        {"10.9.8.20", true},   {"10.7.6.20", true},       {"10.5.0.1", true},
        {"10.4.0.9", true},    {"10.7.6.1", true},  // our own, though the kernel puts it as brd
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSingleUnitAddress(Host(c.address), read), c.single) << c.address;
    }
    EXPECT_EQ(read.BroadcastCount(), 3u);
}

// Runs the commands on a thread in a network namespace of its own and reads the interfaces there;
// an empty problem when that worked.
std::string ReadInNewNamespace(const char* setUp, LocalInterfaces& read,
                               std::vector<InterfaceIndex>* indexes = nullptr,
                               const std::vector<const char*>& names = {}) {
    std::string problem;
    std::thread inside([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            problem = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (std::system(setUp) != 0) {
            problem = "could not build the interfaces";
            return;
        }
        read = SystemInterfaces().Read();
        for (const char* name : names) indexes->push_back(if_nametoindex(name));
    });
    inside.join();
    return problem;
}

// A broadcast leaves only by an interface that is up with its link, not loopback, and holds an
// IPv4 address; one with two addresses is listed once.
TEST(SystemInterfaces, ListsTheInterfacesABroadcastCanLeaveBy) {
    const char* setUp =
        "ip link set lo up && "
        "ip link add qv0 type veth peer name qv1 && ip link set qv0 up && ip link set qv1 up && "
        "ip addr add 10.1.0.1/24 brd + dev qv0 && ip addr add 10.1.1.1/24 brd + dev qv0 && "
        "ip link add qv2 type veth peer name qv3 && ip link set qv2 up && ip link set qv3 up && "
        "ip addr add 10.2.0.1/24 brd + dev qv2 && "
        // up, but the other end is down: no link
        "ip link add qv4 type veth peer name qv5 && ip link set qv4 up && "
        "ip addr add 10.4.0.1/24 brd + dev qv4 && "
        // down, with an address
        "ip link add qv6 type veth peer name qv7 && ip link set qv7 up && "
        "ip addr add 10.6.0.1/24 brd + dev qv6 && "
        // up with its link, but no IPv4 address (qv3 and qv1 too)
        "true";
    LocalInterfaces read;
    std::vector<InterfaceIndex> indexes;
    const std::string problem = ReadInNewNamespace(setUp, read, &indexes, {"qv0", "qv2"});
    if (problem.rfind("unshare", 0) == 0) GTEST_SKIP() << problem;
    ASSERT_TRUE(problem.empty()) << problem;

    ASSERT_EQ(indexes.size(), 2u);
    const auto listed = read.BroadcastInterfaces();
    EXPECT_EQ(std::vector<InterfaceIndex>(listed.begin(), listed.end()), indexes);
    // Every address still counts as ours, whatever its interface's state.
    EXPECT_TRUE(read.IsOwn(Host("10.4.0.1")));
    EXPECT_TRUE(read.IsOwn(Host("10.6.0.1")));
}

// The test's own ear on the kernel's link notices. A carrier change (a veth end coming up with
// its peer, or losing it) reaches the listeners later, from the kernel's link-watch work, not
// before the command that caused it returns. The kernel hands each notice to every listener in
// one go, so once this socket has heard one, the watch's socket holds it too.
class LinkNotices {
  public:
    LinkNotices() {
        m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK;
        if (m_socket >= 0 &&
            bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }
    ~LinkNotices() {
        if (m_socket >= 0) ::close(m_socket);
    }
    LinkNotices(const LinkNotices&) = delete;
    LinkNotices& operator=(const LinkNotices&) = delete;

    bool IsListening() const { return m_socket >= 0; }

    struct State {
        int index;
        uint8_t operState;  // IF_OPER_*
        bool operator==(const State&) const = default;
    };

    // Reads notices until each interface has been said to be in its state, in whatever order.
    bool WaitFor(std::vector<State> pending) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::array<uint8_t, 16384> notices;
        while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_socket, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            const ssize_t n = recv(m_socket, notices.data(), notices.size(), 0);
            if (n <= 0) continue;
            for (const State& heard : StatesIn(notices.data(), static_cast<size_t>(n))) {
                std::erase(pending, heard);
            }
        }
        return pending.empty();
    }

  private:
    // Netlink pads every header and attribute to four bytes.
    static constexpr size_t Aligned(size_t length) { return (length + 3) & ~size_t{3}; }

    // Walks the notices and their attributes by the lengths they carry (the rtnetlink macros
    // are C casts, which this build refuses).
    static std::vector<State> StatesIn(const uint8_t* data, size_t size) {
        std::vector<State> states;
        for (size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
            nlmsghdr header;
            std::memcpy(&header, data + at, sizeof header);
            if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > size) break;
            const size_t body = at + Aligned(sizeof header);
            const size_t end = at + header.nlmsg_len;
            ifinfomsg link;
            if (header.nlmsg_type == RTM_NEWLINK && body + Aligned(sizeof link) <= end) {
                std::memcpy(&link, data + body, sizeof link);
                const size_t attributes = body + Aligned(sizeof link);
                if (const int state = OperState(data + attributes, end - attributes); state >= 0) {
                    states.push_back({link.ifi_index, static_cast<uint8_t>(state)});
                }
            }
            at += Aligned(header.nlmsg_len);
        }
        return states;
    }

    // The IFLA_OPERSTATE attribute's value, or -1 without one.
    static int OperState(const uint8_t* attributes, size_t size) {
        for (size_t at = 0; at + sizeof(rtattr) <= size;) {
            rtattr attribute;
            std::memcpy(&attribute, attributes + at, sizeof attribute);
            if (attribute.rta_len < sizeof attribute || at + attribute.rta_len > size) break;
            if (attribute.rta_type == IFLA_OPERSTATE && attribute.rta_len > sizeof attribute) {
                return attributes[at + sizeof attribute];
            }
            at += Aligned(attribute.rta_len);
        }
        return -1;
    }

    int m_socket = -1;
};

// The kernel's change notices, in a namespace of the test's own: quiet while nothing changes,
// a yes for each change of a link or an IPv4 address (once, however many notices it made), and
// nothing from a change the watch is not about (a route).
TEST(InterfaceWatch, SaysYesOncePerChangeOfALinkOrAnAddress) {
    struct Settled {
        const char* interface;
        uint8_t operState;
    };
    struct Step {
        const char* command;  // nullptr: nothing is changed
        bool changed;
        std::vector<Settled> settledWhen;  // the carrier changes the command sets going
    };
    const std::vector<Step> steps = {
        {nullptr, false, {}},
        {"ip link set lo up", true, {}},
        {nullptr, false, {}},
        {"ip link add qv0 type veth peer name qv1", true, {}},
        {"ip addr add 10.3.0.1/24 brd + dev qv0 && ip addr add 10.3.1.1/24 dev qv0", true, {}},
        {"ip link set qv0 up && ip link set qv1 up",
         true,
         {{"qv0", IF_OPER_UP}, {"qv1", IF_OPER_UP}}},
        {"ip route add 10.99.0.0/16 via 10.3.0.2", false, {}},
        {"ip addr del 10.3.1.1/24 dev qv0", true, {}},
        // qv0 loses its link
        {"ip link set qv1 down", true, {{"qv0", IF_OPER_LOWERLAYERDOWN}}},
        {nullptr, false, {}},
    };
    std::string problem;
    std::vector<bool> answers;
    bool watching = false;
    std::thread inside([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            problem = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        InterfaceWatch watch;
        LinkNotices notices;
        watching = watch.IsWatching() && notices.IsListening();
        for (const Step& step : steps) {
            if (step.command && std::system(step.command) != 0) {
                problem = std::string("could not run ") + step.command;
                return;
            }
            // Every other notice is queued before the command returns.
            std::vector<LinkNotices::State> settled;
            for (const Settled& each : step.settledWhen) {
                settled.push_back(
                    {static_cast<int>(if_nametoindex(each.interface)), each.operState});
            }
            if (!notices.WaitFor(settled)) {
                problem = std::string("no carrier notice after ") + step.command;
                return;
            }
            answers.push_back(watch.Changed());
        }
    });
    inside.join();
    if (problem.rfind("unshare", 0) == 0) GTEST_SKIP() << problem;
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_TRUE(watching);
    ASSERT_EQ(answers.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(answers[i], steps[i].changed)
            << "after " << (steps[i].command ? steps[i].command : "nothing");
    }
}

TEST(LocalInterfaces, ListsEachBroadcastInterfaceOnceAndNeverNone) {
    LocalInterfaces interfaces;
    interfaces.AddBroadcastInterface(3);
    interfaces.AddBroadcastInterface(kAnyInterface);
    interfaces.AddBroadcastInterface(5);
    interfaces.AddBroadcastInterface(3);
    const auto listed = interfaces.BroadcastInterfaces();
    EXPECT_EQ(std::vector<InterfaceIndex>(listed.begin(), listed.end()),
              (std::vector<InterfaceIndex>{3, 5}));
}

}  // namespace
