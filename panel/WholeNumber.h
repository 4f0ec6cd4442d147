#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarventa::panel {

// An edit's number as the dialog's integer reader takes it: optional blanks, an optional sign,
// digits. Anything else, or a value outside the 32-bit range, reads as 0.
int32_t ReadWholeNumber(std::string_view text);

std::string FormatWholeNumber(int32_t value);

}  // namespace quarventa::panel
