#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "protocol/Inbox.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"
#include "wirelog/WireTap.h"

namespace quarventa::server {

// The one thread that drives the engine. Other threads (the HTTP front end's) never touch the
// engine: they Post a task, which runs here, and hear of its end through whatever the task
// calls back. Besides the tasks the thread drains the inbox when the receiving thread wakes it,
// runs the engine's work when it is due, and sends the discovery text every kDiscoveryPeriod so
// that the registry stays current without anyone asking.
class EngineThread final : public protocol::DrainScheduler {
  public:
    using SteadyTime = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kDiscoveryPeriod{550};

    // interfaces: this machine's; they must outlive the thread.
    EngineThread(protocol::Transport& transport, const protocol::LocalInterfaces& interfaces,
                 engine::RetryPolicy policy);
    ~EngineThread() override;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Binds the units' port and starts the thread; false when the port cannot be bound.
    bool Start(uint16_t port);
    // Runs the tasks already posted, then ends the thread and the transport. Idempotent.
    void Stop();

    // From any thread: runs the task on the engine's thread, in the order posted. Tasks posted
    // after Stop are dropped.
    void Post(std::function<void()> task);

    // On the engine's thread only.
    engine::Engine& Engine() { return m_engine; }
    // What went out, counted by kind.
    const wirelog::WireTap& Tap() const { return m_tap; }
    const protocol::LocalInterfaces& Interfaces() const { return m_interfaces; }
    // Runs the task on this thread once the delay has passed.
    void After(std::chrono::milliseconds delay, std::function<void()> task);

    // DrainScheduler.
    void WakeUp() override;
    void DrainAfter(std::chrono::milliseconds delay) override;

  private:
    void Run();
    void RunPostedTasks();
    void RunDueTimers(SteadyTime now);
    void WaitUntil(SteadyTime until);
    void SignalTask();

    protocol::Transport& m_transport;
    const protocol::LocalInterfaces& m_interfaces;
    engine::SteadyClock m_clock;
    wirelog::WireTap m_tap;
    engine::Engine m_engine;
    int m_wakeFd = -1;  // the receiving thread's
    int m_taskFd = -1;  // a task posted, or Stop
    std::thread m_thread;

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;  // under m_mutex
    bool m_stopping = false;                    // under m_mutex

    // The engine's thread's own.
    std::optional<SteadyTime> m_drainDue;
    std::multimap<SteadyTime, std::function<void()>> m_timers;
    SteadyTime m_nextDiscovery{};
};

}  // namespace quarventa::server
