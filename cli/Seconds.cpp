/*
 * Converts between the milliseconds the program waits in and the seconds people read and type.
 */
#include "Seconds.h"

#include <cstdio>

namespace quarventa::cli {

std::string Seconds(std::chrono::milliseconds length) {
    char text[32];
    // %g drops trailing zeros: 1500 gives "1.5 s" and 2000 gives "2 s".
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(length.count()) / 1000);
    return text;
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
