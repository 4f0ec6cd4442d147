#include "ReceiverPipelineBench.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "protocol/Frame.h"
#include "protocol/Inbox.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/UdpTransport.h"

namespace quarventa::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReceiverPort = 41202;
constexpr auto kDuration = std::chrono::seconds(2);

// Counts the datagrams dispatched. The blaster is not the target (its replies would have the
// small lane of the target's to themselves), so its status replies end at the activity lamp.
class CountingHandler : public protocol::InboxHandler {
  public:
    uint64_t statusReplies = 0;
    void OnActivity() override { ++statusReplies; }
    void UpdateFromReport(const protocol::UnitInfo&, protocol::InterfaceIndex) override {}
    void OnConnectAck(protocol::Ipv4Address) override {}
    void OnStatusReply(protocol::StatusPayload) override {}
    void OnNamesReply(protocol::NamesPayload) override {}
    void OnSubmitAck() override {}
};

protocol::Frame StatusReply() {
    uint8_t payload[protocol::kStatusPayloadSize] = {};
    payload[16] = 0x80;
    return protocol::BuildFrame(protocol::FrameCommand::GetStatus, 0, 0, payload);
}

// Sends status replies from 127.0.0.1 to the receiver port for kDuration, as fast as it can.
class Blaster {
  public:
    Blaster() : m_socket(socket(AF_INET, SOCK_DGRAM, 0)) {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(kReceiverPort);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Blaster() { close(m_socket); }

    void Run() {
        const protocol::Frame frame = StatusReply();
        const auto end = Clock::now() + kDuration;
        while (Clock::now() < end) {
            for (int i = 0; i < 64; ++i) {
                sendto(m_socket, frame.data(), frame.size(), 0,
                       reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
            }
        }
    }

    int Port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    // Bind first so the port is known before the receiver starts.
    void Bind() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }

  private:
    int m_socket;
    sockaddr_in m_to{};
};

double BareRecvfromRate() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kReceiverPort);
    bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    timeval timeout{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    Blaster blaster;
    blaster.Bind();
    uint64_t received = 0;
    std::thread sender([&] { blaster.Run(); });
    uint8_t buffer[4096];
    const auto start = Clock::now();
    while (true) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(s, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;  // quiet for 200 ms: the sender is done
        ++received;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() - 0.2;
    sender.join();
    close(s);
    return static_cast<double>(received) / seconds;
}

// The UI thread's wake-up without an event loop: the loop below drains as soon as it is woken,
// so the burst delay is left out.
struct Pipeline : protocol::DrainScheduler {
    std::mutex mutex;
    std::condition_variable woken;
    bool wakePending = false;

    void WakeUp() override {
        std::lock_guard lock(mutex);
        wakePending = true;
        woken.notify_one();
    }
    void DrainAfter(std::chrono::milliseconds) override {}
};

double PipelineRate() {
    Pipeline pipeline;
    Blaster blaster;
    blaster.Bind();
    CountingHandler handler;
    const protocol::LocalInterfaces none;  // loopback is not taken for our own address here
    protocol::Inbox inbox(handler, none, static_cast<uint16_t>(blaster.Port()));
    inbox.SetScheduler(&pipeline);
    protocol::UdpTransport transport;
    if (!transport.Start(kReceiverPort, inbox)) return 0;

    std::thread sender([&] { blaster.Run(); });
    const auto start = Clock::now();
    auto lastSeen = start;
    // The UI thread's part: wait for a wake-up, drain, dispatch.
    while (Clock::now() - lastSeen < std::chrono::milliseconds(200)) {
        std::unique_lock lock(pipeline.mutex);
        pipeline.woken.wait_for(lock, std::chrono::milliseconds(20),
                                [&] { return pipeline.wakePending; });
        pipeline.wakePending = false;
        lock.unlock();
        const size_t n = inbox.Drain();
        if (n > 0) lastSeen = Clock::now();
    }
    const double seconds = std::chrono::duration<double>(lastSeen - start).count();
    sender.join();
    // Each wait for the rest of a burst is a chance for the socket's buffer to overflow under
    // this load: there should be one, at the start.
    std::fprintf(stderr, "pipeline: the receiving thread waited for a burst %llu times\n",
                 static_cast<unsigned long long>(transport.Gathers()));
    transport.Stop();
    return static_cast<double>(handler.statusReplies) / seconds;
}

}  // namespace

std::vector<Row> MeasureReceiverPipeline() {
    const double bare = BareRecvfromRate();
    const double pipeline = PipelineRate();
    return {{"receiver pipeline (loopback status replies)", pipeline, bare, "dgram/s",
             Goal::RatioAtLeast(0.9), "bare blocking recvfrom"}};
}

}  // namespace quarventa::bench
