#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarventa::engine {

// An edit's number: blanks around it, an optional sign, ASCII digits, within the 32-bit range.
// False for anything else, the empty text included; value is then left alone.
bool ParseWholeNumber(std::string_view text, int32_t& value);

// The same, with 0 for text that is not such a number (the spin arrows start from there).
int32_t ReadWholeNumber(std::string_view text);

std::string FormatWholeNumber(int32_t value);

}  // namespace quarventa::engine
