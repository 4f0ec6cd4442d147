#pragma once

#include <chrono>

namespace quarventa::engine {

// A connected or watched unit is asked for its status this often.
inline constexpr std::chrono::milliseconds kPollPeriod{300};
// How long a unit is given to act on a change before the change counts as not taken and is
// asked for again: until its next poll would show it. A unit acts some milliseconds after a
// request arrives, so a read-back at once may still show the state before.
inline constexpr std::chrono::milliseconds kTimeToAct = kPollPeriod;

// The window's ticks, which the directory's ages count: 50 ms each, a discovery broadcast
// every 11th.
inline constexpr std::chrono::milliseconds kTick{50};
inline constexpr std::chrono::milliseconds kDiscoveryPeriod = 11 * kTick;
// A unit that answers every round is never older than one round; one that missed two is stale
// until it answers again or is lost.
inline constexpr std::chrono::milliseconds kStaleAfter = 2 * kDiscoveryPeriod;
// Silent this long, a unit is dropped (200 ticks).
inline constexpr std::chrono::milliseconds kLostAfter = 200 * kTick;

}  // namespace quarventa::engine
