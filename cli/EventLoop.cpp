#include "EventLoop.h"

#include <algorithm>
#include <cstdint>

namespace quarventa::cli {

EventLoop::EventLoop(const Interruption& interruption) : m_interruption(interruption) {}

EventLoop::~EventLoop() = default;

void EventLoop::Attach(engine::Engine& engine) {
    m_engine = &engine;
    engine.Inbox().SetScheduler(this);
}

void EventLoop::WakeUp() {
    m_wake.Wake();
}

void EventLoop::DrainAfter(std::chrono::milliseconds delay) {
    const Clock::time_point due = Clock::now() + delay;
    // Only an earlier time replaces the pending one: with a drain due in 50 ms, a request for 20
    // ms moves it forward and one for 80 ms changes nothing.
    if (!m_drainDue || due < *m_drainDue) {
        m_drainDue = due;
    }
}

EventLoop::Outcome EventLoop::RunUntil(Clock::time_point deadline,
                                       const std::function<bool()>& done, bool interruptible) {
    for (;;) {
        if (done && done()) {
            return Outcome::Done;
        }
        if (interruptible && m_interruption.Requested()) {
            return Outcome::Interrupted;
        }
        // The engine's clock is this loop's: both are the steady clock. Its work ready at once is
        // due at the engine's reading of the clock, so the loop reads it after: a reading
        // taken before would stay short of it and the loop would spin.
        const std::optional<Clock::time_point> engineDue =
            m_engine ? m_engine->NextDue() : std::nullopt;
        const Clock::time_point now = Clock::now();
        if (m_drainDue && now >= *m_drainDue) {
            m_drainDue.reset();
            if (m_engine) {
                m_engine->Drain();
            }
            continue;
        }
        if (engineDue && now >= *engineDue) {
            m_engine->RunDue();
            continue;
        }
        if (now >= deadline) {
            return Outcome::TimedOut;
        }
        Clock::time_point until = deadline;
        if (m_drainDue) until = std::min(until, *m_drainDue);
        if (engineDue) until = std::min(until, *engineDue);
        WaitForEvents(until, interruptible);
    }
}

void EventLoop::WaitForEvents(Clock::time_point until, bool interruptible) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    // A wait with no deadline of its own still looks again now and then.
    constexpr std::chrono::milliseconds kLongestWait{60000};
    const std::chrono::milliseconds timeout =
        left.count() > 0 ? std::min(left, kLongestWait) : std::chrono::milliseconds(0);
    if (m_wake.Wait(timeout, interruptible ? &m_interruption : nullptr) && m_engine) {
        m_engine->Inbox().OnWakeUp();
    }
}

}  // namespace quarventa::cli
