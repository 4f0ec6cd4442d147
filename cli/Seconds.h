#pragma once

#include <chrono>
#include <string>

namespace quarventa::cli {

// "1.5 s", as messages give a length of time.
std::string Seconds(std::chrono::milliseconds length);
// The same as a JSON number.
double SecondsValue(std::chrono::milliseconds length);
std::chrono::milliseconds Milliseconds(double seconds);

}  // namespace quarventa::cli
