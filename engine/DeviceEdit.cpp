#include "DeviceEdit.h"

#include <string>

#include "NameText.h"
#include "UnitRecord.h"

namespace quarventa::engine {

DeviceInfoShown ShowDevice(const protocol::UnitInfo& slot) {
    DeviceInfoShown shown;
    shown.settings.name = NameText(SlotText(slot.name));
    shown.settings.ipAddress = protocol::Ipv4Address(slot.ipAddress);
    shown.settings.subnetMask = protocol::Ipv4Address(slot.subnetMask);
    shown.settings.gateway = protocol::Ipv4Address(slot.gateway);
    shown.mac = MacText(slot.mac);
    shown.version = NameText(SlotText(slot.version));
    return shown;
}

void ApplyDeviceSettings(const DeviceSettings& edited, protocol::UnitInfo& slot) {
    // Needs the old name bytes too, so it has to run before StoreName overwrites them.
    const std::string bytes = NameBytes(edited.name, SlotText(slot.name));
    StoreName(slot.name, bytes, AfterName::Kept);
    slot.ipAddress = edited.ipAddress.Value();
    slot.subnetMask = edited.subnetMask.Value();
    slot.gateway = edited.gateway.Value();
}

protocol::UnitInfo ChangedSlot(const protocol::UnitInfo& report, const NetworkChange& change) {
    protocol::UnitInfo slot{};
    StoreReport(slot, report);
    DeviceSettings edited = ShowDevice(slot).settings;
    if (change.name) edited.name = *change.name;
    if (change.address) edited.ipAddress = *change.address;
    if (change.mask) edited.subnetMask = *change.mask;
    if (change.gateway) edited.gateway = *change.gateway;
    ApplyDeviceSettings(edited, slot);
    return slot;
}

}  // namespace quarventa::engine
