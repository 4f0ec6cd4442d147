#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "UnitRequest.h"

namespace quarventa::engine {

enum class JobKind : uint8_t {
    Sequence,  // on: channels 1 to 8; off: 8 to 1; each after its delay or the fixed step
    Cycle,     // one channel off, the off-time, on again
    AllOff,    // every channel that is on, 8 to 1, without waiting
};

// What a job does to the unit it is started on. Only the fields of its kind are read. Every job
// reads the unit's status first: a channel already in the wanted state is skipped (no wait, nothing
// sent), and a sequence takes the delays from there. Waits outside 0-300 s are taken at the nearest
// end.
struct JobOrder {
    JobKind kind = JobKind::Sequence;
    // Sequence: the direction.
    bool on = true;
    // Sequence: the wait before each step instead of the channel's delay.
    std::optional<std::chrono::milliseconds> step;
    // Cycle: the channel (1..8) and how long it stays off.
    int channel = 0;
    std::chrono::milliseconds offTime{5000};
    // How often each request goes out and how long it waits; none: the engine's policy.
    std::optional<RetryPolicy> policy;
};

inline JobOrder SequenceJob(bool on, std::optional<std::chrono::milliseconds> step = std::nullopt) {
    JobOrder order;
    order.kind = JobKind::Sequence;
    order.on = on;
    order.step = step;
    return order;
}

inline JobOrder CycleJob(int channel, std::chrono::milliseconds offTime) {
    JobOrder order;
    order.kind = JobKind::Cycle;
    order.channel = channel;
    order.offTime = offTime;
    return order;
}

inline JobOrder AllOffJob() {
    JobOrder order;
    order.kind = JobKind::AllOff;
    order.on = false;
    return order;
}

}  // namespace quarventa::engine
