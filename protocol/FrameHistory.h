#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Ipv4Address.h"

namespace quarventa::protocol {

// The last datagrams in and out, for a person to read. A fixed ring of fixed slots: recording
// one copies its bytes and allocates nothing. Written and read on one thread.
class FrameHistory {
  public:
    static constexpr size_t kCapacity = 200;
    // More than the largest frame of the catalogue (141 bytes); a longer datagram is kept cut.
    static constexpr size_t kStoredBytes = 256;

    enum class Direction : uint8_t { In, Out };

    struct Entry {
        std::chrono::system_clock::time_point time;
        Direction direction = Direction::In;
        Endpoint peer;
        uint32_t length = 0;      // as it crossed the wire
        uint32_t stored = 0;      // the first bytes of it kept here
        bool sendFailed = false;  // out: the transport did not send it
        std::array<uint8_t, kStoredBytes> bytes;

        std::span<const uint8_t> Stored() const { return {bytes.data(), stored}; }
    };

    void Record(std::chrono::system_clock::time_point time, Direction direction,
                const Endpoint& peer, std::span<const uint8_t> bytes, bool sendFailed = false);

    // How many were recorded since it was made; entry n (0 for the first) is kept while
    // n + kCapacity >= Total().
    uint64_t Total() const { return m_total; }
    // nullptr when n is no longer kept or not yet recorded.
    const Entry* At(uint64_t n) const;

  private:
    std::array<Entry, kCapacity> m_entries{};
    uint64_t m_total = 0;
};

}  // namespace quarventa::protocol
