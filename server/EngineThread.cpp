#include "EngineThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace quarventa::server {

namespace {

engine::EngineSetup ServerSetup(engine::RetryPolicy policy) {
    engine::EngineSetup setup;
    setup.unitCapacity = engine::UnitRegistry::kServerCapacity;
    setup.policy = policy;
    return setup;
}

}  // namespace

EngineThread::EngineThread(protocol::Transport& transport,
                           const protocol::LocalInterfaces& interfaces, engine::RetryPolicy policy)
    : m_transport(transport),
      m_interfaces(interfaces),
      m_tap(transport),
      m_engine(m_tap, interfaces, m_clock, ServerSetup(policy)),
      m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_taskFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_engine.Inbox().SetScheduler(this);
}

EngineThread::~EngineThread() {
    Stop();
    for (const int fd : {m_wakeFd, m_taskFd}) {
        if (fd >= 0) close(fd);
    }
}

bool EngineThread::Start(uint16_t port) {
    if (!m_transport.Start(port, m_engine.Inbox())) {
        return false;
    }
    m_nextDiscovery = std::chrono::steady_clock::now();
    m_thread = std::thread([this] { Run(); });
    return true;
}

void EngineThread::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    SignalTask();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // After this no datagram reaches the inbox, so nothing wakes a thread that is gone.
    m_transport.Stop();
}

void EngineThread::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    SignalTask();
}

void EngineThread::After(std::chrono::milliseconds delay, std::function<void()> task) {
    m_timers.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
}

void EngineThread::WakeUp() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void EngineThread::DrainAfter(std::chrono::milliseconds delay) {
    const SteadyTime due = std::chrono::steady_clock::now() + delay;
    if (!m_drainDue || due < *m_drainDue) {
        m_drainDue = due;
    }
}

void EngineThread::SignalTask() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_taskFd, &one, sizeof one);
}

void EngineThread::Run() {
    for (;;) {
        RunPostedTasks();
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
        }
        SteadyTime now = std::chrono::steady_clock::now();
        if (m_drainDue && now >= *m_drainDue) {
            m_drainDue.reset();
            m_engine.Drain();
        }
        if (now >= m_nextDiscovery) {
            m_engine.SendDiscovery();
            m_nextDiscovery = now + kDiscoveryPeriod;
        }
        RunDueTimers(now);
        // Tasks may have made requests: the engine looks at them now, not at its next due time.
        m_engine.RunDue();
        SteadyTime until = m_nextDiscovery;
        // The engine's clock is the steady clock too.
        if (const auto due = m_engine.NextDue()) until = std::min(until, *due);
        if (m_drainDue) until = std::min(until, *m_drainDue);
        if (!m_timers.empty()) until = std::min(until, m_timers.begin()->first);
        WaitUntil(until);
    }
}

void EngineThread::RunPostedTasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks) {
        task();
    }
}

void EngineThread::RunDueTimers(SteadyTime now) {
    while (!m_timers.empty() && m_timers.begin()->first <= now) {
        auto task = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        task();
    }
}

void EngineThread::WaitUntil(SteadyTime until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return;
    }
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_taskFd, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) {
        return;
    }
    uint64_t count = 0;
    if (fds[1].revents & POLLIN) {
        [[maybe_unused]] const ssize_t taken = read(m_taskFd, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
        [[maybe_unused]] const ssize_t taken = read(m_wakeFd, &count, sizeof count);
        m_engine.Inbox().OnWakeUp();
    }
}

}  // namespace quarventa::server
