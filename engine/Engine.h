#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Clock.h"
#include "EngineEvent.h"
#include "EngineHooks.h"
#include "JobRunner.h"
#include "UnitRegistry.h"
#include "UnitRequest.h"
#include "UnitSession.h"
#include "protocol/FrameHandler.h"
#include "protocol/Inbox.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"

namespace quarventa::engine {

// How a front end sets the engine up.
struct EngineSetup {
    size_t unitCapacity = UnitRegistry::kServerCapacity;
    UnitRegistry::Options registryOptions{};
    // Where the registry reads its ages; the engine's clock when none. The window's stands
    // still while an operator edits a unit, so no unit drops out from under the edit.
    const Clock* registryClock = nullptr;
    RetryPolicy policy{};
    uint16_t port = protocol::kUnitPort;
    // The inbox's lane for the units awaited: one datagram from each by default.
    size_t awaitedLaneCapacity = protocol::AwaitedAddresses::kCapacity;
};

// One engine for every front end: the registry of the units heard, a session per unit with its
// requests and watch, and the events they make. It never blocks and never reads the time but
// from the clock handed in. Everything runs on the thread that drives it; the transport's
// receiving thread only touches the inbox.
//
// Driving it: start the transport with Inbox() as its sink and give the inbox a scheduler that
// has the driving thread call Inbox().OnWakeUp() and Drain(); call RunDue() once NextDue() has
// come, and again after any request or watch is made. Completions and events are called from
// Drain and RunDue, never from inside the call that made a request.
class Engine final : public protocol::SenderInboxHandler, private SessionHost, private JobHost {
  public:
    using EventHandler = std::function<void(const Event&)>;

    // interfaces: this machine's, kept current by the owner; nothing is ever sent to an address
    // that is not one unit's by them. unitCapacity: the registry's slots.
    Engine(protocol::DatagramSender& sender, const protocol::LocalInterfaces& interfaces,
           const Clock& clock, size_t unitCapacity = UnitRegistry::kServerCapacity,
           RetryPolicy policy = {}, uint16_t port = protocol::kUnitPort);
    Engine(protocol::DatagramSender& sender, const protocol::LocalInterfaces& interfaces,
           const Clock& clock, const EngineSetup& setup);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    protocol::Inbox& Inbox() { return m_inbox; }
    const protocol::Inbox& Inbox() const { return m_inbox; }
    size_t Drain() { return m_inbox.Drain(); }
    void SetEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }
    void SetDrainListener(DrainListener* listener) { m_drainListener = listener; }
    // Where the inbox hands each frame; a benchmark may hand frames here itself.
    protocol::SenderFrameHandler& Router() { return *this; }
    // For the requests made from now on and the watches begun.
    void SetPolicy(RetryPolicy policy) { m_policy = policy; }
    const RetryPolicy& Policy() const override { return m_policy; }

    // Each request waits for those made before it to the same unit; requests to different
    // units run side by side.
    RequestId Connect(protocol::Ipv4Address unit, Completion done);
    // The names as the window keeps them ("CH1" ... for a unit that holds none).
    RequestId ReadNames(protocol::Ipv4Address unit, Completion done);
    RequestId ReadStatus(protocol::Ipv4Address unit, Completion done);
    RequestId WriteDelays(protocol::Ipv4Address unit, const protocol::DelayEntries& delays,
                          Completion done);
    RequestId WritePowerUpOutputs(protocol::Ipv4Address unit, const protocol::PowerUpFlags& flags,
                                  Completion done);
    // channel 1..8.
    RequestId Switch(protocol::Ipv4Address unit, int channel, bool on, Completion done);
    RequestId WriteNames(protocol::Ipv4Address unit, const protocol::ChannelNames& names,
                         Completion done);
    RequestId Submit(protocol::Ipv4Address unit, Request request, Completion done) override;

    // Sequences, cycles and all-off, driven by NextDue and RunDue with the rest.
    JobRunner& Jobs() { return m_jobs; }
    const JobRunner& Jobs() const { return m_jobs; }

    // Polled every kPollPeriod while it has a watcher. False for an address that is not one
    // unit's: nothing is watched then.
    bool Watch(protocol::Ipv4Address unit);
    void Unwatch(protocol::Ipv4Address unit);
    int Watchers(protocol::Ipv4Address unit) const;

    // Every reply from the address goes to the listener as well, and its datagrams take the
    // first lane, until another is followed or Unfollow. One address at a time; nothing is
    // followed for an address that is not one unit's.
    void Follow(protocol::Ipv4Address unit, FollowListener* listener);
    void Unfollow() { Follow({}, nullptr); }
    protocol::Ipv4Address Followed() const { return m_followed; }
    // Sends the frame to the unit once, now, outside any request: for a front end with a
    // cadence of its own. False when the address is not one unit's (nothing is sent).
    bool SendOnce(protocol::Ipv4Address unit, const protocol::Frame& frame);
    // While held, reports are not taken into the registry (the window's list is frozen while
    // a unit's settings are edited).
    void HoldReports(bool held) { m_reportsHeld = held; }
    bool IsSingleUnitAddress(protocol::Ipv4Address address) const override;
    Clock::TimePoint Now() const override { return m_clock.Now(); }

    // The discovery text out of every interface; the reports come to the registry.
    void SendDiscovery();
    // The unit's settings frame (its slot as the registry holds it, edited) on the network the
    // unit was last heard on, and no other.
    void SendUnitInfo(const protocol::UnitInfo& slot);
    // The interface the unit's last report came in by; kAnyInterface when it is not listed.
    protocol::InterfaceIndex ArrivalOf(const protocol::UnitInfo& unit) const;

    // When RunDue next has something to do; none while nothing waits on the clock.
    std::optional<Clock::TimePoint> NextDue() const;
    void RunDue();

    const UnitRegistry& Registry() const { return m_registry; }
    UnitRegistry& Registry() { return m_registry; }
    // The sequence number of the last event made; 0 before the first.
    uint64_t LastSequence() const { return m_sequence; }

  private:
    // SenderInboxHandler, on the draining thread.
    void OnDrainBegin() override;
    void OnDrainEnd() override;
    void OnActivity() override;
    void OnReport(protocol::ReportPayload report, protocol::InterfaceIndex arrival) override;
    bool AcceptsSender(protocol::Ipv4Address sender) const override;
    void OnReply(const protocol::UnitReply& reply) override;

    // SessionHost and JobHost.
    void SendToUnit(protocol::Ipv4Address address, const protocol::Frame& frame) override;
    void Finished(const RequestResult& result, Completion done) override;
    void Emit(Event event) override;

    UnitSession* Find(protocol::Ipv4Address address) const;
    UnitSession& SessionAt(protocol::Ipv4Address address);
    void Moved(protocol::Ipv4Address from, protocol::Ipv4Address to);
    // Brings the inbox's awaited addresses in line with the sessions, drops the sessions with
    // nothing left to do, then calls the completions and event handler.
    void Settle();

    protocol::DatagramSender& m_sender;
    const protocol::LocalInterfaces& m_interfaces;
    const Clock& m_clock;
    const Clock& m_registryClock;
    const uint16_t m_port;
    RetryPolicy m_policy;
    protocol::Inbox m_inbox;
    UnitRegistry m_registry;
    std::unordered_map<uint32_t, std::unique_ptr<UnitSession>> m_sessions;
    RequestId m_lastId = 0;
    uint64_t m_sequence = 0;
    EventHandler m_eventHandler;
    DrainListener* m_drainListener = nullptr;
    protocol::Ipv4Address m_followed;
    FollowListener* m_followListener = nullptr;
    bool m_reportsHeld = false;
    std::vector<std::pair<RequestResult, Completion>> m_finished;
    std::vector<Event> m_events;
    std::vector<AgeChange> m_ageChanges;
    bool m_settling = false;
    JobRunner m_jobs{static_cast<JobHost&>(*this)};
};

}  // namespace quarventa::engine
