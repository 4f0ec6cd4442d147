/*
 * Keeps the latest datagrams in a ring where entry n sits in slot n % kCapacity, so each new
 * record overwrites the oldest once full.
 */
#include "FrameHistory.h"

#include <algorithm>

namespace quarventa::protocol {

void FrameHistory::Record(std::chrono::system_clock::time_point time, Direction direction,
                          const Endpoint& peer, std::span<const uint8_t> bytes, bool sendFailed) {
    Entry& entry = m_entries[m_total % kCapacity];
    entry.time = time;
    entry.direction = direction;
    entry.peer = peer;
    entry.length = static_cast<uint32_t>(bytes.size());
    entry.stored = static_cast<uint32_t>(std::min(bytes.size(), kStoredBytes));
    entry.sendFailed = sendFailed;
    std::copy_n(bytes.begin(), entry.stored, entry.bytes.begin());
    ++m_total;
}

const FrameHistory::Entry* FrameHistory::At(uint64_t n) const {
    // After 250 records, 50 to 249 remain. Adding to n avoids the underflow of m_total - kCapacity
    // while few are recorded.
    if (n >= m_total || n + kCapacity < m_total) {
        return nullptr;
    }
    return &m_entries[n % kCapacity];
}

}  // namespace quarventa::protocol
