#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "Interruption.h"
#include "LoopWake.h"
#include "engine/Engine.h"
#include "protocol/Inbox.h"

namespace quarventa::cli {

// The engine's driving loop on the program's one thread: waits for wake-ups from the receiving
// thread, runs the drains the inbox asks for and the engine's work when its time comes, while a
// command waits for its answer.
class EventLoop final : public protocol::DrainScheduler {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Done, TimedOut, Interrupted };

    explicit EventLoop(const Interruption& interruption);
    ~EventLoop() override;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Before the transport starts.
    void Attach(engine::Engine& engine);

    void WakeUp() override;
    void DrainAfter(std::chrono::milliseconds delay) override;

    // Handles datagrams until done() holds, the deadline passes or, when interruptible, an
    // interruption is requested. done may be empty: then it waits out the deadline.
    Outcome RunUntil(Clock::time_point deadline, const std::function<bool()>& done,
                     bool interruptible);

  private:
    void WaitForEvents(Clock::time_point until, bool interruptible);

    const Interruption& m_interruption;
    engine::Engine* m_engine = nullptr;
    LoopWake m_wake;
    std::optional<Clock::time_point> m_drainDue;
};

}  // namespace quarventa::cli
