#include "MqttTopics.h"

#include <charconv>
#include <vector>

namespace quarventa::server::mqtt {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

std::optional<MacAddress> ParseMacTopic(std::string_view text) {
    if (text.size() != 12) return std::nullopt;
    MacAddress mac{};
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int value = 0;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        mac[i / 2] = static_cast<uint8_t>(mac[i / 2] * 16 + value);
    }
    return mac;
}

bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string MacTopicText(const MacAddress& mac) {
    std::string text;
    for (const uint8_t byte : mac) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

MqttTopics::MqttTopics(std::string prefix, std::string serverId)
    : m_prefix(std::move(prefix)), m_serverId(std::move(serverId)) {
    while (!m_prefix.empty() && m_prefix.back() == '/') m_prefix.pop_back();
}

std::string MqttTopics::Unit(const MacAddress& mac) const {
    return m_prefix + "/" + MacTopicText(mac);
}

std::string MqttTopics::State(const MacAddress& mac) const {
    return Unit(mac) + "/state";
}

std::string MqttTopics::Channel(const MacAddress& mac, int channel) const {
    return Unit(mac) + "/channel/" + std::to_string(channel);
}

std::string MqttTopics::ChannelSet(const MacAddress& mac, int channel) const {
    return Channel(mac, channel) + "/set";
}

std::string MqttTopics::SequenceSet(const MacAddress& mac) const {
    return Unit(mac) + "/sequence/set";
}

std::string MqttTopics::Availability(const MacAddress& mac) const {
    return Unit(mac) + "/availability";
}

std::string MqttTopics::BridgeAvailability() const {
    return BridgeAvailability(m_serverId);
}

std::string MqttTopics::BridgeAvailability(std::string_view serverId) const {
    return m_prefix + "/bridge/" + std::string(serverId) + "/availability";
}

std::string MqttTopics::ChannelSetFilter() const {
    return m_prefix + "/+/channel/+/set";
}

std::string MqttTopics::SequenceSetFilter() const {
    return m_prefix + "/+/sequence/set";
}

std::string MqttTopics::AvailabilityFilter() const {
    return m_prefix + "/+/availability";
}

std::string MqttTopics::BridgeAvailabilityFilter() const {
    return m_prefix + "/bridge/+/availability";
}

std::string MqttTopics::Sync() const {
    return m_prefix + "/bridge/" + m_serverId + "/sync";
}

std::optional<MacAddress> MqttTopics::ParseAvailability(std::string_view topic) const {
    constexpr std::string_view kEnd = "/availability";
    if (topic.size() != m_prefix.size() + 1 + 12 + kEnd.size() || !topic.starts_with(m_prefix) ||
        topic[m_prefix.size()] != '/' || !topic.ends_with(kEnd)) {
        return std::nullopt;
    }
    return ParseMacTopic(topic.substr(m_prefix.size() + 1, 12));
}

std::optional<std::string> MqttTopics::ParseBridgeAvailability(std::string_view topic) const {
    const std::string start = m_prefix + "/bridge/";
    constexpr std::string_view kEnd = "/availability";
    if (topic.size() <= start.size() + kEnd.size() || !topic.starts_with(start) ||
        !topic.ends_with(kEnd)) {
        return std::nullopt;
    }
    const std::string_view id =
        topic.substr(start.size(), topic.size() - start.size() - kEnd.size());
    if (ServerIdProblem(id)) return std::nullopt;
    return std::string(id);
}

bool MqttTopics::InCommandFilters(std::string_view topic) const {
    if (topic.size() <= m_prefix.size() + 1 || !topic.starts_with(m_prefix) ||
        topic[m_prefix.size()] != '/') {
        return false;
    }
    std::vector<std::string_view> levels;
    std::string_view rest = topic.substr(m_prefix.size() + 1);
    for (;;) {
        const size_t slash = rest.find('/');
        levels.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return (levels.size() == 4 && levels[1] == "channel" && levels[3] == "set") ||
           (levels.size() == 3 && levels[1] == "sequence" && levels[2] == "set");
}

std::optional<CommandTopic> MqttTopics::ParseCommand(std::string_view topic) const {
    if (topic.size() <= m_prefix.size() + 1 || !topic.starts_with(m_prefix) ||
        topic[m_prefix.size()] != '/') {
        return std::nullopt;
    }
    std::string_view rest = topic.substr(m_prefix.size() + 1);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto mac = ParseMacTopic(rest.substr(0, slash));
    if (!mac) return std::nullopt;
    rest = rest.substr(slash + 1);
    CommandTopic command;
    command.mac = *mac;
    if (rest == "sequence/set") {
        command.kind = CommandTopic::Kind::Sequence;
        return command;
    }
    constexpr std::string_view kChannel = "channel/";
    constexpr std::string_view kSet = "/set";
    if (!rest.starts_with(kChannel) || !rest.ends_with(kSet) ||
        rest.size() != kChannel.size() + 1 + kSet.size()) {
        return std::nullopt;
    }
    const char digit = rest[kChannel.size()];
    if (digit < '1' || digit > '8') return std::nullopt;
    command.kind = CommandTopic::Kind::Channel;
    command.channel = digit - '0';
    return command;
}

std::optional<std::string> PrefixProblem(std::string_view prefix) {
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.empty()) return "the MQTT prefix is empty";
    if (prefix.find_first_of("+#") != std::string_view::npos) {
        return "the MQTT prefix holds a wildcard (+ or #)";
    }
    if (prefix.front() == '/' || prefix.find("//") != std::string_view::npos) {
        return "the MQTT prefix holds an empty level";
    }
    if (HasControlCharacter(prefix)) return "the MQTT prefix holds a control character";
    if (prefix.size() > 200) return "the MQTT prefix is longer than 200 characters";
    return std::nullopt;
}

std::optional<std::string> ServerIdProblem(std::string_view serverId) {
    if (serverId.empty()) return "the server id is empty";
    if (serverId.find_first_of("+#/") != std::string_view::npos) {
        return "the server id holds a '/', '+' or '#'";
    }
    if (HasControlCharacter(serverId)) return "the server id holds a control character";
    if (serverId.size() > 64) return "the server id is longer than 64 characters";
    return std::nullopt;
}

std::optional<bool> ParseOnOff(std::string_view payload) {
    if (payload == "ON") return true;
    if (payload == "OFF") return false;
    return std::nullopt;
}

const char* OnOffText(bool on) {
    return on ? "ON" : "OFF";
}

}  // namespace quarventa::server::mqtt
