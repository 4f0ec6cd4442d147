#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>

#include "OscAllowList.h"
#include "OscFeedback.h"
#include "OscMessage.h"
#include "server/EngineThread.h"
#include "server/UnitApi.h"

namespace quarventa::server::osc {

// What the OSC front end has seen, for the metrics: written on its threads, read on any.
struct OscCounts {
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> droppedOutside{0};    // a sender beyond the allowed networks
    std::atomic<uint64_t> droppedMalformed{0};  // not an OSC message or bundle we take
    std::atomic<uint64_t> droppedBusy{0};       // more waiting for the engine than it keeps
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<size_t> subscribers{0};
};

// The OSC front end: a UDP socket and a thread of its own that reads it, checks the sender
// against the allowed networks before anything else, decodes and hands each datagram's
// messages to the engine's thread. There they are translated to the API's requests; a failure
// goes back to the sender as /quarventa/error ,ss, and the subscribers are sent the changes
// the engine's events show. It only translates between OSC and the API.
class OscServer {
  public:
    // How many datagrams may wait for the engine's thread; more are dropped and counted.
    static constexpr size_t kMaxWaiting = 256;
    static constexpr std::chrono::seconds kSweepPeriod{1};

    OscServer(EngineThread& engine, UnitApi& api, OscAllowList allowed);
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    // Binds the socket; the reason in error when it cannot.
    bool Listen(protocol::Ipv4Address address, uint16_t port, std::string& error);
    // The port bound, once Listen has succeeded (of use when it was given 0).
    uint16_t Port() const;
    void Start();
    // Ends the thread; replies still on their way from the engine's thread may go out until
    // the engine stops. The socket closes when the server goes.
    void Stop();

    // On the engine's thread, every engine event.
    void Saw(const engine::Event& event);
    // The Prometheus text for the counts.
    std::string Metrics() const;
    const OscCounts& Counts() const { return m_counts; }

  private:
    void Receive();
    // On the engine's thread.
    void Handle(const OscMessage& message, protocol::Endpoint sender);
    void Subscribe(protocol::Endpoint client, const std::string& address,
                   protocol::Endpoint sender);
    void Sweep();
    void WatchEveryUnit();
    void UnwatchEveryUnit();
    void SendError(protocol::Endpoint to, const std::string& address, const std::string& message);
    void Send(protocol::Endpoint to, const OscMessage& message);

    EngineThread& m_engine;
    UnitApi& m_api;
    const OscAllowList m_allowed;
    int m_socket = -1;
    int m_stopFd = -1;
    std::thread m_thread;
    OscCounts m_counts;
    std::atomic<size_t> m_waiting{0};

    // The engine's thread's own.
    OscFeedback m_feedback;
    std::set<protocol::Ipv4Address> m_watched;
    bool m_sweeping = false;
};

}  // namespace quarventa::server::osc
