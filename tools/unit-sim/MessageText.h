#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarventa::unitsim {

// What an error message quotes of the input: at most the first `most` bytes (never half a UTF-8
// character), then "…" when cut; control bytes show as '?', so a quote cannot steer a terminal.
std::string CutForMessage(std::string_view text, size_t most = 60);

}  // namespace quarventa::unitsim
