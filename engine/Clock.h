#pragma once

#include <chrono>

namespace quarventa::engine {

// Where the engine reads the time, and nowhere else: the front end hands in the steady clock,
// a test a clock it advances itself.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
};

class SteadyClock final : public Clock {
  public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

// Stands still until told to move; for tests, replays and ages counted in ticks.
class ManualClock final : public Clock {
  public:
    TimePoint Now() const override { return m_now; }
    void Advance(std::chrono::steady_clock::duration by) { m_now += by; }
    void Set(TimePoint to) { m_now = to; }

  private:
    // Not the epoch: a time of zero would look like "never" to whoever keeps one.
    TimePoint m_now = TimePoint(std::chrono::hours(1));
};

}  // namespace quarventa::engine
