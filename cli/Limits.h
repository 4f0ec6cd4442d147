#pragma once

namespace quarventa::cli {

// The longest wait a command line may ask for, in seconds.
inline constexpr double kLongestWaitSeconds = 60;

}  // namespace quarventa::cli
