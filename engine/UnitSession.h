#pragma once

#include <deque>
#include <optional>

#include "Clock.h"
#include "EngineEvent.h"
#include "StatusReply.h"
#include "UnitRequest.h"
#include "protocol/ChannelNames.h"
#include "protocol/Frame.h"
#include "protocol/FrameHandler.h"
#include "protocol/FrameHeader.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::engine {

// What a session needs of the engine that holds it.
class SessionHost {
  public:
    virtual ~SessionHost() = default;
    virtual Clock::TimePoint Now() const = 0;
    virtual void SendToUnit(protocol::Ipv4Address address, const protocol::Frame& frame) = 0;
    // The request is over; the host calls done later, outside the session.
    virtual void Finished(const RequestResult& result, Completion done) = 0;
    // The host numbers the event.
    virtual void Emit(Event event) = 0;
};

// The exchanges with one unit: its requests one at a time, in the order they came, each answer
// matched to the request waiting for that letter; and its watch, a status poll every
// kPollPeriod while anyone watches. Never blocks: the engine calls it on a reply and when its
// NextDue has come.
class UnitSession {
  public:
    struct Queued {
        RequestId id = 0;
        Request request;
        Completion done;
    };

    UnitSession(protocol::Ipv4Address address, SessionHost& host);
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    protocol::Ipv4Address Address() const { return m_address; }
    // The unit was heard at another address: what is left to send goes there.
    void MoveTo(protocol::Ipv4Address address) { m_address = address; }

    void Enqueue(Queued queued);
    // A reply from this unit's address.
    void OnReply(const protocol::UnitReply& reply);
    void RunDue(Clock::TimePoint now);
    std::optional<Clock::TimePoint> NextDue() const;

    // policy.tries unanswered polls make the unit silent.
    void Watch(const RetryPolicy& policy);
    void Unwatch();
    int Watchers() const { return m_watchers; }
    bool Busy() const { return m_running.has_value() || !m_queue.empty(); }
    // Its replies are acted on while it has a request or a watcher.
    bool Awaited() const { return Busy() || m_watchers > 0; }

  private:
    enum class Step : uint8_t { Asking, WaitingToAct };
    enum class Phase : uint8_t { Change, ReadBack };

    struct Running {
        Queued queued;
        Phase phase = Phase::Change;
        Step step = Step::Asking;
        protocol::Frame ask;
        protocol::FrameCommand expect = protocol::FrameCommand::Connect;
        int sends = 0;
        Clock::TimePoint deadline{};
        // When the change went out (no reply) or was acknowledged.
        Clock::TimePoint changed{};
        bool waitedToAct = false;
        int changes = 0;
        RequestResult result;
    };

    void StartNext();
    void Ask(const protocol::Frame& frame, protocol::FrameCommand expect);
    // Sends a change that has no reply, then reads back what shows it.
    void SendChange();
    void ReadBack();
    void Answer(const protocol::UnitReply& reply);
    // The read-back did not show the change.
    void NotYet();
    bool Shows() const;
    void Finish(Outcome outcome, int tries);
    void SeeStatus(const StatusReply& status);
    void SeeNames(const protocol::ChannelNames& names);
    void Report(EventKind kind);

    protocol::Ipv4Address m_address;
    SessionHost& m_host;
    std::deque<Queued> m_queue;
    std::optional<Running> m_running;

    int m_watchers = 0;
    Clock::TimePoint m_nextPoll{};
    bool m_pollOut = false;
    int m_unanswered = 0;
    bool m_silent = false;
    RetryPolicy m_watchPolicy;
    // What the watch has shown so far; none until its first reading.
    std::optional<StatusReply> m_shownStatus;
    std::optional<protocol::ChannelNames> m_shownNames;
};

}  // namespace quarventa::engine
