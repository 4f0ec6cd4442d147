#pragma once

#include <chrono>

namespace quarventa::engine {

// A connected or watched unit is asked for its status this often.
inline constexpr std::chrono::milliseconds kPollPeriod{300};
// How long a unit is given to act on a change before the change counts as not taken and is
// asked for again: until its next poll would show it. A unit acts some milliseconds after a
// request arrives, so a read-back at once may still show the state before.
inline constexpr std::chrono::milliseconds kTimeToAct = kPollPeriod;

}  // namespace quarventa::engine
