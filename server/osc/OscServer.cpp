#include "OscServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "OscTranslation.h"

namespace quarventa::server::osc {

namespace {

constexpr size_t kLargestDatagram = 65536;

sockaddr_in SocketAddress(protocol::Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address.Value());
    return address;
}

std::vector<OscUnit> UnitsHeard(const engine::UnitRegistry& registry) {
    std::vector<OscUnit> units;
    for (int slot = 0; slot < static_cast<int>(registry.Capacity()); ++slot) {
        if (!registry.InUse(slot)) continue;
        const protocol::UnitInfo& record = registry.Record(slot);
        units.push_back({protocol::Ipv4Address(record.ipAddress), record.mac});
    }
    return units;
}

}  // namespace

OscServer::OscServer(EngineThread& engine, UnitApi& api, OscAllowList allowed)
    : m_engine(engine),
      m_api(api),
      m_allowed(std::move(allowed)),
      m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_feedback([this](protocol::Endpoint to, const OscMessage& message) { Send(to, message); }) {}

OscServer::~OscServer() {
    Stop();
    for (const int fd : {m_socket, m_stopFd}) {
        if (fd >= 0) close(fd);
    }
}

bool OscServer::Listen(protocol::Ipv4Address address, uint16_t port, std::string& error) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in bound = SocketAddress({address, port});
    if (m_socket < 0 ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        error = "cannot listen for OSC on " + address.ToDotted() + ":" + std::to_string(port) +
                ": " + std::strerror(errno);
        return false;
    }
    return true;
}

uint16_t OscServer::Port() const {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
    return ntohs(bound.sin_port);
}

void OscServer::Start() {
    m_thread = std::thread([this] { Receive(); });
}

void OscServer::Stop() {
    if (!m_thread.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
    m_thread.join();
}

void OscServer::Receive() {
    std::vector<uint8_t> buffer(kLargestDatagram);
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) return;
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) continue;
        ++m_counts.received;
        const protocol::Endpoint sender{protocol::Ipv4Address(ntohl(from.sin_addr.s_addr)),
                                        ntohs(from.sin_port)};
        // Before anything of the datagram is read: a sender beyond the allowed networks has no
        // say in what it does.
        if (!m_allowed.Allows(sender.address)) {
            ++m_counts.droppedOutside;
            continue;
        }
        std::vector<OscMessage> messages =
            DecodeOsc(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(size)));
        if (messages.empty()) {
            ++m_counts.droppedMalformed;
            continue;
        }
        if (m_waiting.load() >= kMaxWaiting) {
            ++m_counts.droppedBusy;
            continue;
        }
        ++m_waiting;
        m_engine.Post([this, messages = std::move(messages), sender] {
            --m_waiting;
            for (const OscMessage& message : messages) Handle(message, sender);
        });
    }
}

void OscServer::Handle(const OscMessage& message, protocol::Endpoint sender) {
    const std::vector<OscUnit> units = UnitsHeard(m_engine.Engine().Registry());
    OscTranslation translation = TranslateOsc(message, units);
    for (const OscFailure& failure : translation.failures) {
        SendError(sender, failure.address, failure.message);
    }
    if (translation.subscribe) {
        // Always to the sender's own address: a subscription cannot aim the feedback at a
        // third machine.
        Subscribe({sender.address, translation.subscribePort.value_or(sender.port)},
                  message.address, sender);
    }
    for (OscCall& call : translation.calls) {
        ++m_counts.requests;
        m_api.Handle(
            call.request, [this, sender, address = std::move(call.address)](ApiResponse response) {
                if (response.status < 400) return;
                const Json& error = response.body["error"];
                SendError(sender, address,
                          error.contains("message") && error["message"].is_string()
                              ? error["message"].get<std::string>()
                              : "the request failed (" + std::to_string(response.status) + ")");
            });
    }
}

void OscServer::Subscribe(protocol::Endpoint client, const std::string& address,
                          protocol::Endpoint sender) {
    const bool first = m_feedback.Subscribers() == 0;
    if (m_feedback.Subscribe(client, std::chrono::steady_clock::now()) ==
        OscFeedback::Subscribed::Full) {
        SendError(sender, address,
                  "there are " + std::to_string(OscFeedback::kMaxSubscribers) +
                      " subscribers already: the last of them to renew its subscription keeps it "
                      "for 60 s");
        return;
    }
    m_counts.subscribers = m_feedback.Subscribers();
    if (first) WatchEveryUnit();
    if (!m_sweeping) {
        m_sweeping = true;
        m_engine.After(kSweepPeriod, [this] { Sweep(); });
    }
}

void OscServer::Sweep() {
    m_feedback.Expire(std::chrono::steady_clock::now());
    m_counts.subscribers = m_feedback.Subscribers();
    if (m_feedback.Subscribers() == 0) {
        m_sweeping = false;
        UnwatchEveryUnit();
        return;
    }
    m_engine.After(kSweepPeriod, [this] { Sweep(); });
}

void OscServer::WatchEveryUnit() {
    for (const OscUnit& unit : UnitsHeard(m_engine.Engine().Registry())) {
        if (m_watched.insert(unit.address).second) m_engine.Engine().Watch(unit.address);
    }
}

void OscServer::UnwatchEveryUnit() {
    for (const protocol::Ipv4Address unit : m_watched) {
        m_engine.Engine().Unwatch(unit);
        // Still polled for an event stream, its channels stay current; otherwise not.
        if (m_engine.Engine().Watchers(unit) == 0) m_feedback.Forget(unit);
    }
    m_watched.clear();
}

void OscServer::Saw(const engine::Event& event) {
    m_feedback.Saw(event);
    if (m_feedback.Subscribers() == 0) return;
    using engine::EventKind;
    // While anyone listens every unit is polled, so a change made at a unit shows.
    if (event.kind == EventKind::UnitLost || event.kind == EventKind::UnitMoved) {
        const protocol::Ipv4Address gone =
            event.kind == EventKind::UnitLost ? event.address : event.previous;
        if (m_watched.erase(gone)) m_engine.Engine().Unwatch(gone);
    }
    if ((event.kind == EventKind::UnitHeard || event.kind == EventKind::UnitMoved) &&
        m_watched.insert(event.address).second) {
        m_engine.Engine().Watch(event.address);
    }
}

void OscServer::SendError(protocol::Endpoint to, const std::string& address,
                          const std::string& message) {
    ++m_counts.failures;
    Send(to, {"/quarventa/error", {OscArgument::String(address), OscArgument::String(message)}});
}

void OscServer::Send(protocol::Endpoint to, const OscMessage& message) {
    const std::vector<uint8_t> datagram = EncodeOsc(message);
    const sockaddr_in address = SocketAddress(to);
    // Never waits: a subscriber that does not read loses datagrams, the engine does not stall.
    if (sendto(m_socket, datagram.data(), datagram.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&address), sizeof address) >= 0) {
        ++m_counts.sent;
    }
}

std::string OscServer::Metrics() const {
    std::string text;
    const auto family = [&text](const char* name, const char* type, const char* help) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    const auto sample = [&text](const std::string& name, uint64_t value) {
        text += name + " " + std::to_string(value) + "\n";
    };
    family("quarventa_osc_datagrams_received_total", "counter", "OSC datagrams received.");
    sample("quarventa_osc_datagrams_received_total", m_counts.received);
    family("quarventa_osc_datagrams_dropped_total", "counter", "OSC datagrams dropped, by reason.");
    sample("quarventa_osc_datagrams_dropped_total{reason=\"outside\"}", m_counts.droppedOutside);
    sample("quarventa_osc_datagrams_dropped_total{reason=\"malformed\"}",
           m_counts.droppedMalformed);
    sample("quarventa_osc_datagrams_dropped_total{reason=\"busy\"}", m_counts.droppedBusy);
    family("quarventa_osc_requests_total", "counter", "Requests OSC messages made of the API.");
    sample("quarventa_osc_requests_total", m_counts.requests);
    family("quarventa_osc_errors_sent_total", "counter", "/quarventa/error replies sent.");
    sample("quarventa_osc_errors_sent_total", m_counts.failures);
    family("quarventa_osc_datagrams_sent_total", "counter", "OSC datagrams sent.");
    sample("quarventa_osc_datagrams_sent_total", m_counts.sent);
    family("quarventa_osc_subscribers", "gauge", "OSC clients subscribed to the feedback.");
    sample("quarventa_osc_subscribers", m_counts.subscribers);
    return text;
}

}  // namespace quarventa::server::osc
