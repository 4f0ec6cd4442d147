#pragma once

#include <cstdint>

namespace quarventa::engine {

// A delay is a whole number of seconds from 0 to 5 minutes; nothing else goes to a unit.
inline constexpr int32_t kMinDelaySeconds = 0;
inline constexpr int32_t kMaxDelaySeconds = 300;

constexpr bool IsDelayInRange(int32_t seconds) {
    return seconds >= kMinDelaySeconds && seconds <= kMaxDelaySeconds;
}

}  // namespace quarventa::engine
