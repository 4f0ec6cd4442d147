#include "DiscoveryConfigs.h"

namespace quarventa::server::mqtt {

namespace {

using engine::Json;

std::string ChannelConfigTopic(const MacAddress& mac, int channel) {
    return std::string(kDiscoveryPrefix) + "/switch/quarventa_" + MacTopicText(mac) + "/channel" +
           std::to_string(channel) + "/config";
}

std::string ButtonConfigTopic(const MacAddress& mac, bool on) {
    return std::string(kDiscoveryPrefix) + "/button/quarventa_" + MacTopicText(mac) +
           (on ? "/sequence_on" : "/sequence_off") + "/config";
}

std::string ColonMac(const MacAddress& mac) {
    const std::string digits = MacTopicText(mac);
    std::string text;
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) text += ':';
        text += digits.substr(i, 2);
    }
    return text;
}

Json Device(const DiscoveredUnit& unit) {
    Json device;
    device["identifiers"] = Json::array({"quarventa_" + MacTopicText(unit.mac)});
    device["name"] = unit.name.empty() ? "QUARVENTA " + MacTopicText(unit.mac) : unit.name;
    device["manufacturer"] = "QUARVENTA";
    device["model"] = "Sequential power unit (ID code " + std::to_string(unit.idCode) + ")";
    device["sw_version"] = unit.version;
    device["connections"] = Json::array({Json::array({"mac", ColonMac(unit.mac)})});
    return device;
}

Json Availability(const MqttTopics& topics, const MacAddress& mac) {
    return Json::array(
        {Json{{"topic", topics.Availability(mac)}}, Json{{"topic", topics.BridgeAvailability()}}});
}

}  // namespace

std::vector<RetainedMessage> DiscoveryConfigs(const MqttTopics& topics,
                                              const DiscoveredUnit& unit) {
    std::vector<RetainedMessage> configs;
    const std::string id = "quarventa_" + MacTopicText(unit.mac);
    for (int channel = 1; channel <= 8; ++channel) {
        Json config;
        const std::string& name = unit.channelNames[static_cast<size_t>(channel - 1)];
        config["name"] = name.empty() ? "Channel " + std::to_string(channel) : name;
        config["unique_id"] = id + "_channel" + std::to_string(channel);
        config["command_topic"] = topics.ChannelSet(unit.mac, channel);
        config["state_topic"] = topics.Channel(unit.mac, channel);
        config["payload_on"] = "ON";
        config["payload_off"] = "OFF";
        config["state_on"] = "ON";
        config["state_off"] = "OFF";
        config["qos"] = 1;
        config["retain"] = false;
        config["optimistic"] = false;
        config["availability"] = Availability(topics, unit.mac);
        config["availability_mode"] = "all";
        config["device"] = Device(unit);
        configs.push_back({ChannelConfigTopic(unit.mac, channel), engine::Dump(config)});
    }
    for (const bool on : {true, false}) {
        Json config;
        config["name"] = on ? "Sequence on" : "Sequence off";
        config["unique_id"] = id + (on ? "_sequence_on" : "_sequence_off");
        config["command_topic"] = topics.SequenceSet(unit.mac);
        config["payload_press"] = on ? "ON" : "OFF";
        config["qos"] = 1;
        config["retain"] = false;
        config["availability"] = Availability(topics, unit.mac);
        config["availability_mode"] = "all";
        config["device"] = Device(unit);
        configs.push_back({ButtonConfigTopic(unit.mac, on), engine::Dump(config)});
    }
    return configs;
}

std::vector<std::string> DiscoveryTopics(const MacAddress& mac) {
    std::vector<std::string> topics;
    for (int channel = 1; channel <= 8; ++channel)
        topics.push_back(ChannelConfigTopic(mac, channel));
    topics.push_back(ButtonConfigTopic(mac, true));
    topics.push_back(ButtonConfigTopic(mac, false));
    return topics;
}

}  // namespace quarventa::server::mqtt
