#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/ResolveAddress.h"
#include "protocol/UdpTransport.h"

using namespace quarventa::protocol;
using namespace std::chrono_literals;

namespace {

uint16_t FreeUdpPort() {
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
    InterfaceIndex arrival;
};

struct Deliveries : DatagramSink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Delivery> deliveries;
    std::atomic<bool> closed{false};
    std::atomic<int> callsAfterClose{0};

    void OnDatagram(std::span<const uint8_t> bytes, const Endpoint&,
                    InterfaceIndex arrival) override {
        if (closed) ++callsAfterClose;
        // The buffer the transport lends: the datagram, then zeros up to its size.
        const uint8_t* buffer = bytes.data();
        bool tailZero = true;
        for (size_t i = bytes.size(); i < UdpTransport::kBufferSize; ++i) {
            tailZero = tailZero && buffer[i] == 0;
        }
        std::lock_guard lock(mutex);
        deliveries.push_back(
            {static_cast<int32_t>(bytes.size()), {bytes.begin(), bytes.end()}, tailZero, arrival});
        changed.notify_all();
    }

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

TEST(UdpTransport, DeliversWholeDatagramsWithAZeroTailAndDropsOversizedAndEmptyOnes) {
    const uint16_t port = FreeUdpPort();
    Deliveries inbox;
    UdpTransport receiver;
    ASSERT_TRUE(receiver.Start(port, inbox));

    SendRaw(port, std::vector<uint8_t>(4097, 0xAA));  // too long: dropped whole
    SendRaw(port, {});                                // empty: skipped
    SendRaw(port, std::vector<uint8_t>(4096, 0xBB));  // exactly the buffer: delivered whole
    SendRaw(port, std::vector<uint8_t>(13, 0xCC));    // short: zero after it
    ASSERT_TRUE(inbox.WaitFor(2));
    std::this_thread::sleep_for(50ms);

    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.deliveries.size(), 2u);
    EXPECT_EQ(inbox.deliveries[0].length, 4096);
    EXPECT_EQ(inbox.deliveries[0].bytes, std::vector<uint8_t>(4096, 0xBB));
    EXPECT_EQ(inbox.deliveries[1].length, 13);
    EXPECT_EQ(inbox.deliveries[1].bytes, std::vector<uint8_t>(13, 0xCC));
    EXPECT_TRUE(inbox.deliveries[1].tailZero);
    // Sent to loopback: that is the interface it came in by.
    EXPECT_EQ(inbox.deliveries[1].arrival, if_nametoindex("lo"));
}

// A round of answers comes as a burst, which the thread takes in one go after its first
// wake-up: every datagram of it arrives, in order, each with a zero tail, an oversized one in
// the middle (which fills the whole buffer before it is dropped) included.
TEST(UdpTransport, DeliversABurstWholeInOrderPastAnOversizedDatagram) {
    const uint16_t port = FreeUdpPort();
    Deliveries inbox;
    UdpTransport receiver;
    ASSERT_TRUE(receiver.Start(port, inbox));

    constexpr int kBurst = 64;
    for (int i = 0; i < kBurst; ++i) {
        if (i == kBurst / 2) SendRaw(port, std::vector<uint8_t>(5000, 0xEE));
        SendRaw(port, std::vector<uint8_t>(static_cast<size_t>(20 + i), static_cast<uint8_t>(i)));
    }
    ASSERT_TRUE(inbox.WaitFor(kBurst));
    std::this_thread::sleep_for(20ms);

    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.deliveries.size(), static_cast<size_t>(kBurst));
    for (int i = 0; i < kBurst; ++i) {
        const Delivery& d = inbox.deliveries[static_cast<size_t>(i)];
        EXPECT_EQ(d.bytes,
                  std::vector<uint8_t>(static_cast<size_t>(20 + i), static_cast<uint8_t>(i)))
            << "datagram " << i;
        EXPECT_TRUE(d.tailZero) << "datagram " << i;
    }
}

// A datagram after a quiet line is followed by a short wait for the rest of its burst, unless
// the owner asked for none (a server, whose clients wait on each reply).
TEST(UdpTransport, GathersABurstAfterAQuietLineUnlessToldNotTo) {
    for (const auto delay : {UdpTransport::kGatherDelay, std::chrono::milliseconds(0)}) {
        SCOPED_TRACE(delay.count());
        const uint16_t port = FreeUdpPort();
        Deliveries inbox;
        UdpTransport receiver;
        receiver.SetGatherDelay(delay);
        ASSERT_TRUE(receiver.Start(port, inbox));
        for (size_t i = 1; i <= 3; ++i) {
            std::this_thread::sleep_for(20ms);  // quiet before each
            SendRaw(port, std::vector<uint8_t>(13, 0xCC));
            ASSERT_TRUE(inbox.WaitFor(i));
        }
        std::this_thread::sleep_for(20ms);
        if (delay.count() > 0) {
            EXPECT_GE(receiver.Gathers(), 3u);
        } else {
            EXPECT_EQ(receiver.Gathers(), 0u);
        }
    }
}

TEST(UdpTransport, SendsOnlyWhileStartedAndASecondReceiverCannotShareThePort) {
    const uint16_t port = FreeUdpPort();
    const uint8_t byte[1] = {1};
    // Each destination as the window resolves it, once, before sending.
    const auto to = [&](const char* host) { return Endpoint{ResolveAddress(host), port}; };
    UdpTransport first;
    EXPECT_EQ(first.Send(to("127.0.0.1"), byte), 0);  // before Start

    Deliveries inbox;
    ASSERT_TRUE(first.Start(port, inbox));
    EXPECT_EQ(first.BindError(), 0);
    UdpTransport second;
    EXPECT_FALSE(second.Start(port, inbox));
    EXPECT_FALSE(second.IsStarted());
    EXPECT_EQ(second.BindError(), EADDRINUSE);  // what the command-line tool tells apart
    EXPECT_EQ(second.Send(to("127.0.0.1"), byte), 0);

    EXPECT_EQ(first.Send(to("127.0.0.1"), byte), 1);  // to itself
    EXPECT_TRUE(inbox.WaitFor(1));
    // No destination: the send fails rather than reaching this machine as 0.0.0.0 would.
    EXPECT_EQ(first.Send(to(""), byte), -1);
    EXPECT_EQ(first.Send(to("no-such-unit.invalid"), byte), -1);
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.deliveries.size(), 1u);
}

TEST(UdpTransport, DestroyingAStartedReceiverIsQuickAndEndsTheCallbacks) {
    const uint16_t port = FreeUdpPort();
    Deliveries inbox;
    auto receiver = std::make_unique<UdpTransport>();
    ASSERT_TRUE(receiver->Start(port, inbox));
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending) SendRaw(port, {1, 2, 3});
    });
    ASSERT_TRUE(inbox.WaitFor(1));

    const auto before = std::chrono::steady_clock::now();
    receiver.reset();
    inbox.closed = true;
    const auto took = std::chrono::steady_clock::now() - before;
    std::this_thread::sleep_for(50ms);
    sending = false;
    sender.join();

    EXPECT_LT(took, 500ms);
    EXPECT_EQ(inbox.callsAfterClose, 0);
}

TEST(UdpTransport, RestartingReplacesTheSocketAndThread) {
    const uint16_t port = FreeUdpPort();
    Deliveries inbox;
    UdpTransport receiver;
    ASSERT_TRUE(receiver.Start(port, inbox));
    ASSERT_TRUE(receiver.Start(port, inbox));  // same port: old one released
    SendRaw(port, {9});
    EXPECT_TRUE(inbox.WaitFor(1));
}

// Lowers the soft limit on open files below the two handles the receive loop polls: for as long
// as it lasts every poll of both fails (EINVAL), as a poll that fails for good would, while a poll
// of one handle still works. The limit is checked as a poll begins, so a datagram, sent from a
// socket opened before, brings a loop already waiting in poll round to a new one. Process-wide:
// nothing in the test opens a file meanwhile.
class FailingPoll {
  public:
    explicit FailingPoll(uint16_t port) : m_socket(socket(AF_INET, SOCK_DGRAM, 0)) {
        m_set = m_socket >= 0 && getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        rlimit one = m_saved;
        one.rlim_cur = 1;
        m_set = m_set && setrlimit(RLIMIT_NOFILE, &one) == 0;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const uint8_t nudge = 0;
        m_set = m_set &&
                sendto(m_socket, &nudge, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 1;
    }
    ~FailingPoll() {
        End();
        if (m_socket >= 0) close(m_socket);
    }
    FailingPoll(const FailingPoll&) = delete;
    FailingPoll& operator=(const FailingPoll&) = delete;

    bool IsSet() const { return m_set; }
    void End() {
        if (m_set) {
            setrlimit(RLIMIT_NOFILE, &m_saved);
            m_set = false;
        }
    }

  private:
    int m_socket;
    rlimit m_saved{};
    bool m_set = false;
};

bool WaitForPollFailures(const UdpTransport& transport, uint64_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (transport.PollFailures() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(UdpTransport, BacksOffWhilePollKeepsFailingAndReceivesOnceItWorksAgain) {
    const uint16_t port = FreeUdpPort();
    Deliveries inbox;
    UdpTransport receiver;
    ASSERT_TRUE(receiver.Start(port, inbox));

    FailingPoll failing(port);
    ASSERT_TRUE(failing.IsSet());
    ASSERT_TRUE(WaitForPollFailures(receiver, 1));
    const uint64_t before = receiver.PollFailures();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    const uint64_t failures = receiver.PollFailures() - before;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    failing.End();

    // Counted, not timed: a loop that retried at once would fail some hundred thousand times in
    // that half second. Waiting 1, 2, 4 ... 64 ms, then the longest each time, it fails fewer
    // than ten times before the waits reach the longest and once per longest wait after that.
    const uint64_t allowed = 10 + static_cast<uint64_t>(elapsed / UdpTransport::kLongestBackoff);
    EXPECT_LE(failures, allowed);

    // Once poll works again, so does receiving: the nudge, then this.
    SendRaw(port, {1, 2, 3});
    ASSERT_TRUE(inbox.WaitFor(2));
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.deliveries.back().bytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(UdpTransport, StopEndsTheThreadWhilePollKeepsFailing) {
    const uint16_t port = FreeUdpPort();
    Deliveries inbox;
    UdpTransport receiver;
    ASSERT_TRUE(receiver.Start(port, inbox));
    FailingPoll failing(port);
    ASSERT_TRUE(failing.IsSet());
    ASSERT_TRUE(WaitForPollFailures(receiver, 3));
    // Were the wake-up never seen while poll fails, this would not return.
    receiver.Stop();
    failing.End();
    EXPECT_FALSE(receiver.IsStarted());
}

}  // namespace
