#pragma once

#include "PanelView.h"
#include "protocol/UnitInfo.h"

namespace quarventa::panel {

// The device information dialog's fields for a slot.
DeviceInfoShown ShowDevice(const protocol::UnitInfo& slot);

// What OK stores into the slot: the name, cut to the field with its terminator behind it and
// the field's bytes after that as they were, and the three addresses. A name shown and handed
// back unchanged keeps its bytes, whether or not they are UTF-8.
void ApplyDeviceSettings(const DeviceSettings& edited, protocol::UnitInfo& slot);

}  // namespace quarventa::panel
