#pragma once

#include <atomic>
#include <cstdint>

namespace quarventa::protocol {

// A count that one thread writes and any thread reads. The writer adds with a plain load and
// store, never a locked read-modify-write; a reader may see a value a moment old, never a torn
// one.
class OwnedCounter {
  public:
    void Add(uint64_t n = 1) {
        m_value.store(m_value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
    uint64_t Value() const { return m_value.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> m_value{0};
};

}  // namespace quarventa::protocol
