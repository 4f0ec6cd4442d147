#include "Seconds.h"

#include "engine/FailureMessages.h"

namespace quarventa::cli {

std::string Seconds(std::chrono::milliseconds length) {
    return engine::SecondsText(length);
}

double SecondsValue(std::chrono::milliseconds length) {
    return static_cast<double>(length.count()) / 1000;
}

std::chrono::milliseconds Milliseconds(double seconds) {
    // The cast cuts the fraction, so adding 0.5 rounds to the nearest for lengths of zero or more:
    // 1.2346 becomes 1235.1, then 1235.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

}  // namespace quarventa::cli
