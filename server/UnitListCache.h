#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quarventa::server {

// The unit list as the API answers it, kept as text: built on the engine's thread, served by
// the HTTP thread without a turn of the engine's. A list stands until the registry changes, and
// for kFreshFor at most: it gives each unit's age to a tenth of a second.
class UnitListCache {
  public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kFreshFor{100};
    // Past this age a list still stands, and a new one is built meanwhile, so that a client
    // seldom waits for one.
    static constexpr std::chrono::milliseconds kRenewAfter{50};

    // Any thread: the list, while it stands.
    std::shared_ptr<const std::string> Fresh(Time now) const;
    // Any thread: true once per list, when it is old enough to be built again.
    bool TakeRenewal(Time now);

    // The engine's thread. generation: Generation() read before the list was built, so a change
    // heard meanwhile still counts.
    void Store(std::string text, Time builtAt, uint64_t generation);
    // A unit heard, moved, gone stale or lost.
    void Invalidate() { m_generation.fetch_add(1, std::memory_order_acq_rel); }
    uint64_t Generation() const { return m_generation.load(std::memory_order_acquire); }

  private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const std::string> m_text;
    Time m_builtAt{};
    uint64_t m_textGeneration = 0;
    bool m_renewalTaken = false;
    std::atomic<uint64_t> m_generation{1};
};

}  // namespace quarventa::server
