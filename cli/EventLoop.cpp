#include "EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace quarventa::cli {

EventLoop::EventLoop(const Interruption& interruption)
    : m_interruption(interruption), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventLoop::~EventLoop() {
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
    }
}

void EventLoop::Attach(engine::Engine& engine) {
    m_engine = &engine;
    engine.Inbox().SetScheduler(this);
}

void EventLoop::WakeUp() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void EventLoop::DrainAfter(std::chrono::milliseconds delay) {
    const Clock::time_point due = Clock::now() + delay;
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
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {interruptible ? m_interruption.Fd() : -1, POLLIN, 0}};
    // A wait with no deadline of its own still looks again now and then.
    constexpr std::chrono::milliseconds kLongestWait{60000};
    const int timeout =
        left.count() > 0 ? static_cast<int>(std::min(left, kLongestWait).count()) : 0;
    if (poll(fds, 2, timeout) <= 0) {
        return;  // the time is up, or a signal: the caller looks again
    }
    if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = read(m_wakeFd, &count, sizeof count);
        if (m_engine) {
            m_engine->Inbox().OnWakeUp();
        }
    }
}

}  // namespace quarventa::cli
