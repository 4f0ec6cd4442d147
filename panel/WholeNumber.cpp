/*
 * Converts between an edit's text and a 32-bit number. Text that is no number reads as 0, which a
 * caller cannot tell from a typed 0.
 */
#include "WholeNumber.h"

#include <limits>

namespace quarventa::panel {

int32_t ReadWholeNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return 0;
    }
    // Accumulate in 64 bits and stop as soon as the magnitude leaves the 32-bit range.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        // A trailing blank counts as a wrong character too: "12 " reads as 0.
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        magnitude = magnitude * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // 2147483648 passes after a minus sign and reads as 0 without one.
        if (magnitude > limit) {
            return 0;
        }
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::string FormatWholeNumber(int32_t value) {
    return std::to_string(value);
}

}  // namespace quarventa::panel
