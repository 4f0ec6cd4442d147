// The interfaces as Windows lists them, and the watch over them.
#include <gtest/gtest.h>

#include <chrono>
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
