#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "EventLoop.h"
#include "Interruption.h"
#include "engine/StatusReply.h"
#include "protocol/ChannelNames.h"
#include "protocol/Frame.h"
#include "protocol/FrameHandler.h"
#include "protocol/Inbox.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/OutputSettings.h"
#include "protocol/Transport.h"
#include "protocol/UnitInfo.h"
#include "protocol/UnitStatus.h"

namespace quarventa::cli {

// How often a request that has a reply goes out, and how long each try waits for it.
struct RetryPolicy {
    int tries = 3;
    std::chrono::milliseconds wait{300};
};

using engine::StatusReply;

enum class Answer { Accepted, Refused, Silent };

// The tool's side of the protocol: the transport, the inbox and the replies it brings, and the
// exchanges with one target unit at a time, each request sent again while no answer comes.
class Session final : public protocol::InboxHandler {
  public:
    using Clock = EventLoop::Clock;

    // interfaces: this machine's, read once; they must outlive the session.
    Session(protocol::Transport& transport, const protocol::LocalInterfaces& interfaces,
            const Interruption& interruption, RetryPolicy policy);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Binds the units' port; false when that fails (the transport can say why).
    bool Start();
    const RetryPolicy& Policy() const { return m_policy; }
    const protocol::LocalInterfaces& Interfaces() const { return m_interfaces; }

    // Whose replies count from now on.
    void SetTarget(protocol::Ipv4Address address);
    protocol::Ipv4Address Target() const { return m_inbox.Target(); }

    Answer Connect();
    // The names as the window keeps them ("CH1" ... for a unit that holds none).
    std::optional<protocol::ChannelNames> ReadNames();
    std::optional<StatusReply> ReadStatus();
    Answer WriteDelays(const protocol::DelayEntries& delays);
    Answer WritePowerUpOutputs(const protocol::PowerUpFlags& flags);
    // Requests without a reply go out once; the caller reads back what they changed.
    void SendToTarget(const protocol::Frame& frame);
    // To every unit on the network the interface leads to (kAnyInterface: the routing table's).
    void Broadcast(const protocol::Frame& frame,
                   protocol::InterfaceIndex via = protocol::kAnyInterface);
    // The interface the unit's last report in a discovery came in by; kAnyInterface if unknown.
    protocol::InterfaceIndex ArrivalOf(const protocol::UnitInfo& unit) const;

    // Broadcasts the discovery text once per wait, up to the tries, and gathers the reports
    // until listen has passed or enough() holds; a unit that answers again replaces its entry.
    // Units are told apart by their identity, as the window's directory does.
    std::vector<protocol::UnitInfo> Discover(
        Clock::duration listen,
        const std::function<bool(const std::vector<protocol::UnitInfo>&, Clock::duration)>& enough);

    // Handles datagrams meanwhile; false when interrupted first.
    bool Pause(Clock::duration length, bool interruptible);
    // One status poll without a second try: the reply, if one comes before the deadline.
    // interrupted is set when an interruption ended the wait.
    std::optional<StatusReply> PollStatus(Clock::time_point deadline, bool& interrupted);

  private:
    // Sends until answered() holds or the tries are used up; true when answered.
    bool Request(const protocol::Frame& frame, const std::function<bool()>& answered);
    Answer AwaitSubmit(const protocol::Frame& frame);

    void OnActivity() override {}
    void UpdateFromReport(const protocol::UnitInfo& record,
                          protocol::InterfaceIndex arrival) override;
    void OnConnectAck(protocol::Ipv4Address senderAddress) override;
    void OnConnectRefused() override;
    void OnStatusReply(protocol::StatusPayload payload) override;
    void OnNamesReply(protocol::NamesPayload payload) override;
    void OnSubmitAck() override;
    void OnSubmitRefused() override;

    protocol::Transport& m_transport;
    RetryPolicy m_policy;
    const protocol::LocalInterfaces& m_interfaces;
    protocol::Inbox m_inbox;
    EventLoop m_loop;

    std::optional<Answer> m_connectAnswer;
    std::optional<Answer> m_submitAnswer;
    std::optional<StatusReply> m_status;
    std::optional<protocol::ChannelNames> m_names;
    std::vector<protocol::UnitInfo> m_reports;
    std::vector<protocol::InterfaceIndex> m_arrivals;  // beside m_reports, one each
};

}  // namespace quarventa::cli
