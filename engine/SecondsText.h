#pragma once

#include <chrono>
#include <string>

namespace quarventa::engine {

// "1.5 s", as messages give a length of time.
std::string SecondsText(std::chrono::milliseconds length);

}  // namespace quarventa::engine
