#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace quarventa::server {

// What the HTTP front end has answered, for the metrics: written on its thread, read on the
// engine's.
class HttpCounts {
  public:
    void Answered(int status) {
        std::lock_guard lock(m_mutex);
        ++m_byStatus[status];
    }
    std::map<int, uint64_t> ByStatus() const {
        std::lock_guard lock(m_mutex);
        return m_byStatus;
    }
    void SetEventStreams(size_t count) { m_eventStreams.store(count, std::memory_order_relaxed); }
    size_t EventStreams() const { return m_eventStreams.load(std::memory_order_relaxed); }

  private:
    mutable std::mutex m_mutex;
    std::map<int, uint64_t> m_byStatus;
    std::atomic<size_t> m_eventStreams{0};
};

}  // namespace quarventa::server
