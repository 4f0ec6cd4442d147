#pragma once

#include <optional>
#include <string>

#include "protocol/Ipv4Address.h"
#include "protocol/UnitInfo.h"

namespace quarventa::engine {

// What a unit's settings edit changes: the name as text (UTF-8) and three addresses.
struct DeviceSettings {
    std::string name;
    protocol::Ipv4Address ipAddress;
    protocol::Ipv4Address subnetMask;
    protocol::Ipv4Address gateway;

    bool operator==(const DeviceSettings&) const = default;
};

// What the edit shows: those, and the unit's MAC and firmware version, which it only shows.
struct DeviceInfoShown {
    DeviceSettings settings;
    std::string mac;
    std::string version;
};

// The edit's fields for a slot.
DeviceInfoShown ShowDevice(const protocol::UnitInfo& slot);

// What the edit stores into the slot: the name, cut to the field with its terminator behind it
// and the field's bytes after that as they were, and the three addresses. A name shown and
// handed back unchanged keeps its bytes, whether or not they are UTF-8.
void ApplyDeviceSettings(const DeviceSettings& edited, protocol::UnitInfo& slot);

// Some of a unit's network settings, as a command or a request asks to change them; what is not
// given stays as the unit reported it.
struct NetworkChange {
    std::optional<std::string> name;
    std::optional<protocol::Ipv4Address> address;
    std::optional<protocol::Ipv4Address> mask;
    std::optional<protocol::Ipv4Address> gateway;
};

// The frame that makes the change: the unit's report as the window's directory holds it,
// edited as its device dialog edits it (the unit knows itself by the identity and MAC in it).
protocol::UnitInfo ChangedSlot(const protocol::UnitInfo& report, const NetworkChange& change);

}  // namespace quarventa::engine
