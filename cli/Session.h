#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "EventLoop.h"
#include "Interruption.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/JobRunner.h"
#include "engine/StatusReply.h"
#include "engine/UnitRequest.h"
#include "protocol/Frame.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"
#include "protocol/UnitInfo.h"

namespace quarventa::cli {

using engine::RetryPolicy;
using engine::StatusReply;

// The tool's side of the engine: the transport, the engine it feeds, and the loop that drives
// both while a command waits for what it asked. A command runs one step at a time, so each call
// here returns once its request is over; the engine underneath never blocks.
class Session final {
  public:
    using Clock = EventLoop::Clock;

    // interfaces: this machine's, read once; they must outlive the session.
    Session(protocol::Transport& transport, const protocol::LocalInterfaces& interfaces,
            const Interruption& interruption, RetryPolicy policy);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Binds the units' port; false when that fails (the transport can say why).
    bool Start();
    const RetryPolicy& Policy() const { return m_policy; }
    const protocol::LocalInterfaces& Interfaces() const { return m_interfaces; }

    // The request to the unit, with the session's policy, run to its end.
    engine::RequestResult Run(protocol::Ipv4Address unit, engine::Request request);

    // The unit's settings frame (its slot, edited), on the network it was heard on.
    void SendUnitInfo(const protocol::UnitInfo& slot) { m_engine.SendUnitInfo(slot); }

    // Broadcasts the discovery text once per wait, up to the tries, and gathers the units heard
    // from then on until listen has passed or enough() holds, in the order first heard, each
    // with its latest report.
    std::vector<protocol::UnitInfo> Discover(
        Clock::duration listen,
        const std::function<bool(const std::vector<protocol::UnitInfo>&, Clock::duration)>& enough);

    // Runs the job on the unit through the engine, with the session's policy, to its end, handing
    // each of its reports to seen as it comes; an interruption stops it between steps. The job as
    // it ended; none when the engine refused it (another job runs on that unit).
    std::optional<engine::JobStatus> RunJob(protocol::Ipv4Address unit, engine::JobOrder order,
                                            const engine::JobObserver& seen);

    // Handles datagrams meanwhile; false when interrupted first.
    bool Pause(Clock::duration length, bool interruptible);
    // Watches the unit (polled every 300 ms) and hands each event of the engine to seen until
    // an interruption; then the watch ends.
    void WatchUntilInterrupted(protocol::Ipv4Address unit,
                               const std::function<void(const engine::Event&)>& seen);

  private:
    std::vector<protocol::UnitInfo> HeardSince(engine::Clock::TimePoint since) const;

    protocol::Transport& m_transport;
    RetryPolicy m_policy;
    const protocol::LocalInterfaces& m_interfaces;
    engine::SteadyClock m_clock;
    engine::Engine m_engine;
    EventLoop m_loop;
};

}  // namespace quarventa::cli
