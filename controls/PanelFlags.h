#pragma once

#include <cstdint>

namespace quarventa::controls {

// The closing bit of the panel's flags byte: once set, controls store state but stop repainting.
inline constexpr uint8_t kClosingFlag = 0x80;

// Points the controls at the panel's flags byte; nullptr (the default) means never closing.
void BindPanelFlags(const uint8_t* flags);

// False while the closing bit of the bound flags byte is set.
bool RepaintAllowed();

}  // namespace quarventa::controls
