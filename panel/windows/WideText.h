#pragma once

#include <string>

namespace quarventa::panel {

// Paths are UTF-8 inside the program and UTF-16 at Windows' own calls. Text that is not valid
// in the one converts to the empty text, which no call takes as a path.
std::wstring WideText(const std::string& utf8);
std::string Utf8Text(const std::wstring& wide);

}  // namespace quarventa::panel
