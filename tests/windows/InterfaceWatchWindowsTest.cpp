// The interfaces as Windows lists them, and the watch over them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "protocol/InterfaceWatch.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"

namespace {

using quarventa::protocol::Ipv4Address;
using quarventa::protocol::SystemInterfaces;

TEST(WindowsInterfaces, LoopbackIsOursButNoBroadcastLeavesByIt) {
    SystemInterfaces system;
    const auto interfaces = system.Read();
    EXPECT_TRUE(interfaces.IsOwn(Ipv4Address(0x7F000001)));
    EXPECT_FALSE(interfaces.IsBroadcast(Ipv4Address(0x7FFFFFFF))) << "loopback has no network";
}

// The lab's interface, as tools/windows-tests.sh names it (ADDRESS/LENGTH): the one network a
// broadcast can leave by, its broadcast address made from the prefix alone.
TEST(WindowsInterfaces, TheLabsInterfaceIsOursWithTheBroadcastOfItsPrefix) {
    const char* lab = std::getenv("QUARVENTA_LAB_INTERFACE");
    if (lab == nullptr) GTEST_SKIP() << "not run in a lab (QUARVENTA_LAB_INTERFACE unset)";
    const std::string text(lab);
    const size_t slash = text.find('/');
    ASSERT_NE(slash, std::string::npos) << text;
    const auto address = Ipv4Address::FromDotted(text.substr(0, slash));
    ASSERT_TRUE(address.has_value()) << text;
    const int length = std::stoi(text.substr(slash + 1));
    const uint32_t hostPart = length >= 32 ? 0u : ~0u >> length;

    SystemInterfaces system;
    const auto interfaces = system.Read();
    EXPECT_TRUE(interfaces.IsOwn(*address));
    EXPECT_TRUE(interfaces.IsBroadcast(Ipv4Address(address->Value() | hostPart)));
    EXPECT_EQ(interfaces.OwnCount(), 2u) << "loopback and the lab's, nothing else";
    EXPECT_EQ(interfaces.BroadcastInterfaces().size(), 1u);
}

TEST(WindowsInterfaceWatch, AskedAgainAndAgainItStillSaysYesNowAndThen) {
    // Where the system's notices never come, the list is still read again every few seconds:
    // a watch that said no for ever would hide a link that came up.
    quarventa::protocol::InterfaceWatch watch;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool yes = false;
    while (!yes && std::chrono::steady_clock::now() < until) {
        yes = watch.Changed();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(yes);
}

}  // namespace
