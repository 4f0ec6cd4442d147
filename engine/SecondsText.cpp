#include "SecondsText.h"

#include <cstdio>

namespace quarventa::engine {

std::string SecondsText(std::chrono::milliseconds length) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(length.count()) / 1000);
    return text;
}

}  // namespace quarventa::engine
