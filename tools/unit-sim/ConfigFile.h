#pragma once

#include <cstddef>
#include <string>

namespace quarventa::unitsim {

struct ConfigFileText {
    std::string text;
    std::string error;  // empty when read

    bool ok() const { return error.empty(); }
};

// A config is a few lines per unit; anything past this is not one (a device, a wrong file).
inline constexpr size_t kLargestConfig = 1 << 20;

// Reads the whole file, refusing a directory and anything larger than `largest` bytes without
// reading more than one byte past it (so /dev/zero ends at once).
ConfigFileText ReadConfigFile(const std::string& path, size_t largest = kLargestConfig);

}  // namespace quarventa::unitsim
