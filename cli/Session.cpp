#include "Session.h"

#include <algorithm>

#include "protocol/FrameHeader.h"

namespace quarventa::cli {

Session::Session(protocol::Transport& transport, const protocol::LocalInterfaces& interfaces,
                 const Interruption& interruption, RetryPolicy policy)
    : m_transport(transport),
      m_policy(policy),
      m_interfaces(interfaces),
      m_engine(transport, m_interfaces, m_clock, engine::UnitRegistry::kServerCapacity, policy),
      m_loop(interruption) {
    m_loop.Attach(m_engine);
}

// The body runs before the members are destroyed, so the transport has been told to stop before
// the engine that owns its inbox goes away.
Session::~Session() {
    m_transport.Stop();
}

bool Session::Start() {
    return m_transport.Start(protocol::kUnitPort, m_engine.Inbox());
}

engine::RequestResult Session::Run(protocol::Ipv4Address unit, engine::Request request) {
    request.policy = m_policy;
    std::optional<engine::RequestResult> result;
    // The callback writes to a local by reference. That holds because the loop below has no time
    // limit and is not interruptible, so it ends on the result alone; the dereference after it
    // relies on the same.
    m_engine.Submit(unit, request, [&](const engine::RequestResult& r) { result = r; });
    m_loop.RunUntil(
        Clock::time_point::max(), [&] { return result.has_value(); }, false);
    return *result;
}

std::optional<engine::JobStatus> Session::RunJob(protocol::Ipv4Address unit, engine::JobOrder order,
                                                 const engine::JobObserver& seen) {
    order.policy = m_policy;
    std::optional<engine::JobStatus> ended;
    engine::JobRunner& jobs = m_engine.Jobs();
    const engine::JobStart start = jobs.Start(unit, order, [&](const engine::JobReport& report) {
        if (seen) seen(report);
        if (report.state != engine::JobState::Running) ended = jobs.Find(report.job);
    });
    if (!start) {
        return std::nullopt;
    }
    const auto over = [&] { return ended.has_value(); };
    if (m_loop.RunUntil(Clock::time_point::max(), over, true) == EventLoop::Outcome::Interrupted) {
        jobs.Stop(start.id);
        m_loop.RunUntil(Clock::time_point::max(), over, false);
    }
    return ended;
}

std::vector<protocol::UnitInfo> Session::HeardSince(engine::Clock::TimePoint since) const {
    // A fresh registry fills its slots in the order the units are first heard.
    const engine::UnitRegistry& registry = m_engine.Registry();
    std::vector<protocol::UnitInfo> heard;
    for (int slot = 0; slot < static_cast<int>(registry.Capacity()); ++slot) {
        if (registry.InUse(slot) && registry.LastHeard(slot) >= since) {
            heard.push_back(registry.Record(slot));
        }
    }
    return heard;
}

std::vector<protocol::UnitInfo> Session::Discover(
    Clock::duration listen,
    const std::function<bool(const std::vector<protocol::UnitInfo>&, Clock::duration)>& enough) {
    // Taken before the first broadcast, so that no answer falls ahead of it. It comes from the
    // engine's clock because it is compared with LastHeard; the deadlines use the event loop's
    // clock.
    const engine::Clock::TimePoint since = m_clock.Now();
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + listen;
    const auto isEnough = [&] { return enough && enough(HeardSince(since), Clock::now() - start); };
    // With 3 tries, a wait of 500 ms and a listen of 1500 ms, it sends at about 0, 500 and 1000 ms
    // and ends at 1500. After the last try the remaining time is one single wait. A shorter listen
    // cuts the later tries.
    for (int attempt = 0; Clock::now() < end; ++attempt) {
        if (attempt < m_policy.tries) {
            m_engine.SendDiscovery();
        }
        const Clock::time_point next =
            attempt + 1 < m_policy.tries ? std::min(end, Clock::now() + m_policy.wait) : end;
        if (m_loop.RunUntil(next, isEnough, false) == EventLoop::Outcome::Done) {
            break;
        }
    }
    return HeardSince(since);
}

bool Session::Pause(Clock::duration length, bool interruptible) {
    return m_loop.RunUntil(Clock::now() + length, {}, interruptible) !=
           EventLoop::Outcome::Interrupted;
}

void Session::WatchUntilInterrupted(protocol::Ipv4Address unit,
                                    const std::function<void(const engine::Event&)>& seen) {
    // The handler is in place before the watch starts and is removed after it ends, so seen is not
    // called once this method has returned.
    m_engine.SetEventHandler(seen);
    if (m_engine.Watch(unit)) {
        m_loop.RunUntil(Clock::time_point::max(), {}, true);
        m_engine.Unwatch(unit);
    }
    m_engine.SetEventHandler({});
}

}  // namespace quarventa::cli
