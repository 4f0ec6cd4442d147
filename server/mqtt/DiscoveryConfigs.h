#pragma once

#include <array>
#include <string>
#include <vector>

#include "MqttTopics.h"
#include "engine/UnitJson.h"

namespace quarventa::server::mqtt {

// What Home Assistant's discovery shows of a unit.
struct DiscoveredUnit {
    MacAddress mac{};
    std::string name;
    std::string version;
    int idCode = 0;
    std::array<std::string, 8> channelNames;
};

struct RetainedMessage {
    std::string topic;
    std::string payload;
};

// The retained configs under homeassistant/ that make the unit one device with a switch per
// channel, named as the channel, and two buttons that run its sequence on and off. Each entity
// is available while both the unit and this server are.
std::vector<RetainedMessage> DiscoveryConfigs(const MqttTopics& topics, const DiscoveredUnit& unit);

// The config topics of the unit's entities, to clear them.
std::vector<std::string> DiscoveryTopics(const MacAddress& mac);

inline constexpr const char* kDiscoveryPrefix = "homeassistant";

}  // namespace quarventa::server::mqtt
