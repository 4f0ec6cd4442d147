/*
 * Turns edit text into a 32-bit number and back, checking the range digit by digit so that
 * overlong input cannot overflow.
 */
#include "WholeNumber.h"

#include <limits>

namespace quarventa::engine {

namespace {

// A line break is not a blank here, so text ending in one is refused.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool ParseWholeNumber(std::string_view text, int32_t& value) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches empty text, blanks alone and a sign with no digits after it.
    if (text.empty()) {
        return false;
    }
    // Accumulate in 64 bits and stop as soon as the magnitude leaves the 32-bit range.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        // The limit is one higher for negatives: "-2147483648" is taken, "2147483648" is refused
        // at its last digit.
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            return false;
        }
    }
    // Negated while still 64 bits wide, as 2147483648 itself does not fit in int32_t.
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

int32_t ReadWholeNumber(std::string_view text) {
    int32_t value = 0;
    return ParseWholeNumber(text, value) ? value : 0;
}

std::string FormatWholeNumber(int32_t value) {
    return std::to_string(value);
}

}  // namespace quarventa::engine
