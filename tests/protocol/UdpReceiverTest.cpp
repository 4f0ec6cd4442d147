/*
 * Exercises UdpReceiver over real loopback sockets: which datagrams reach the callback, when
 * sending works, and how stopping and restarting behave. Each test takes a free port, starts a
 * receiver with an Inbox as callback context, and sends it datagrams. The Inbox records deliveries
 * under its mutex, and the test waits on it before checking them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/UdpReceiver.h"

using namespace quarventa::protocol;
using namespace std::chrono_literals;

namespace {

// Port 0 in the zeroed address makes the kernel pick a free port, which getsockname reads back.
// The socket is closed before returning so that the receiver under test can bind the port itself.
int FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// What the callback saw: the datagram's length and whether the rest of the buffer was zero.
struct Delivery {
    int32_t length;
    std::vector<uint8_t> bytes;
    bool tailZero;
};

struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Delivery> deliveries;
    std::atomic<bool> closed{false};
    std::atomic<int> callsAfterClose{0};

    static bool Callback(int32_t length, const uint8_t* buffer, const sockaddr_in*, void* context) {
        auto* self = static_cast<Inbox*>(context);
        if (self->closed) ++self->callsAfterClose;
        bool tailZero = true;
        // Reads past the datagram up to kBufferSize, so it relies on the receiver lending its
        // whole buffer. At full length the loop never runs and tailZero stays true.
        for (size_t i = static_cast<size_t>(length); i < UdpReceiver::kBufferSize; ++i) {
            tailZero = tailZero && buffer[i] == 0;
        }
        std::lock_guard lock(self->mutex);
        self->deliveries.push_back({length, {buffer, buffer + length}, tailZero});
        self->changed.notify_all();
        return true;
    }

    // Deliveries made before the call count too, since the predicate is checked first. Returns
    // false if fewer than count have arrived after two seconds.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 2s, [&] { return deliveries.size() >= count; });
    }
};

void SendRaw(int port, const std::vector<uint8_t>& bytes) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(s);
}

TEST(UdpReceiver, DeliversWholeDatagramsWithAZeroTailAndDropsOversizedAndEmptyOnes) {
    const int port = FreeUdpPort();
    Inbox inbox;
    UdpReceiver receiver;
    ASSERT_TRUE(receiver.Start(port, &Inbox::Callback, &inbox));

    SendRaw(port, std::vector<uint8_t>(4097, 0xAA));  // too long: dropped whole
    SendRaw(port, {});                                // empty: skipped
    SendRaw(port, std::vector<uint8_t>(4096, 0xBB));  // exactly the buffer: delivered whole
    // Sent after the full datagram on purpose: if the buffer were reused uncleared, 0xBB would
    // remain in bytes 13 to 4095 and tailZero would be false.
    SendRaw(port, std::vector<uint8_t>(13, 0xCC));    // short: zero after it
    ASSERT_TRUE(inbox.WaitFor(2));
    // Leaves time for a wrongly delivered extra datagram to arrive, which the exact count below
    // would catch.
    std::this_thread::sleep_for(50ms);

    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.deliveries.size(), 2u);
    EXPECT_EQ(inbox.deliveries[0].length, 4096);
    EXPECT_EQ(inbox.deliveries[0].bytes, std::vector<uint8_t>(4096, 0xBB));
    EXPECT_EQ(inbox.deliveries[1].length, 13);
    EXPECT_EQ(inbox.deliveries[1].bytes, std::vector<uint8_t>(13, 0xCC));
    EXPECT_TRUE(inbox.deliveries[1].tailZero);
}

TEST(UdpReceiver, SendsOnlyWhileStartedAndASecondReceiverCannotShareThePort) {
    const int port = FreeUdpPort();
    const uint8_t byte = 1;
    UdpReceiver first;
    EXPECT_EQ(first.Send(&byte, 1, "127.0.0.1", port), 0);  // before Start

    Inbox inbox;
    ASSERT_TRUE(first.Start(port, &Inbox::Callback, &inbox));
    UdpReceiver second;
    EXPECT_FALSE(second.Start(port, &Inbox::Callback, &inbox));
    EXPECT_FALSE(second.IsStarted());
    EXPECT_EQ(second.Send(&byte, 1, "127.0.0.1", port), 0);

    EXPECT_EQ(first.Send(&byte, 1, "127.0.0.1", port), 1);  // to itself
    EXPECT_TRUE(inbox.WaitFor(1));
    // No destination: the send fails rather than reaching this machine as 0.0.0.0 would.
    EXPECT_EQ(first.Send(&byte, 1, "", port), -1);
    // The .invalid top-level domain is reserved and never resolves, so this exercises a failed
    // name lookup.
    EXPECT_EQ(first.Send(&byte, 1, "no-such-unit.invalid", port), -1);
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.deliveries.size(), 1u);
}

TEST(UdpReceiver, DestroyingAStartedReceiverIsQuickAndEndsTheCallbacks) {
    const int port = FreeUdpPort();
    Inbox inbox;
    auto receiver = std::make_unique<UdpReceiver>();
    ASSERT_TRUE(receiver->Start(port, &Inbox::Callback, &inbox));
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending) SendRaw(port, {1, 2, 3});
    });
    ASSERT_TRUE(inbox.WaitFor(1));

    const auto before = std::chrono::steady_clock::now();
    // Destroyed while the sender is still running, so the receiver has to stop under constant
    // traffic.
    receiver.reset();
    // Set only once the destructor has returned, so callbacks during destruction are not counted.
    // The sender carries on for 50 ms, giving a surviving thread datagrams to report.
    inbox.closed = true;
    const auto took = std::chrono::steady_clock::now() - before;
    std::this_thread::sleep_for(50ms);
    sending = false;
    sender.join();

    EXPECT_LT(took, 500ms);
    EXPECT_EQ(inbox.callsAfterClose, 0);
}

TEST(UdpReceiver, RestartingReplacesTheSocketAndThread) {
    const int port = FreeUdpPort();
    Inbox inbox;
    UdpReceiver receiver;
    ASSERT_TRUE(receiver.Start(port, &Inbox::Callback, &inbox));
    // Succeeds only if the first socket is closed before the new bind, as two receivers cannot
    // share a port.
    ASSERT_TRUE(receiver.Start(port, &Inbox::Callback, &inbox));  // same port: old one released
    SendRaw(port, {9});
    EXPECT_TRUE(inbox.WaitFor(1));
}

}  // namespace
