#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarventa::server::mqtt {

using MacAddress = std::array<uint8_t, 6>;

// A unit's MAC as its topics name it: 12 lowercase hex digits.
std::string MacTopicText(const MacAddress& mac);

// What a command topic asks of a unit.
struct CommandTopic {
    enum class Kind : uint8_t { Channel, Sequence };
    MacAddress mac{};
    Kind kind = Kind::Channel;
    int channel = 0;  // 1..8 for Channel
};

// Every topic the bridge publishes or subscribes to, under one prefix ("quarventa" unless the
// operator gives another; given with or without its trailing '/').
class MqttTopics {
  public:
    explicit MqttTopics(std::string prefix, std::string serverId);

    std::string State(const MacAddress& mac) const;
    std::string Channel(const MacAddress& mac, int channel) const;
    std::string ChannelSet(const MacAddress& mac, int channel) const;
    std::string SequenceSet(const MacAddress& mac) const;
    std::string Availability(const MacAddress& mac) const;
    std::string BridgeAvailability() const;
    std::string BridgeAvailability(std::string_view serverId) const;
    // The filters the command topics answer.
    std::string ChannelSetFilter() const;
    std::string SequenceSetFilter() const;
    // The filters of what the servers on one broker tell each other: which server a unit's
    // topics belong to, and which servers are there.
    std::string AvailabilityFilter() const;
    std::string BridgeAvailabilityFilter() const;
    // Where this server hears back from the broker that what it held retained has come.
    std::string Sync() const;

    // The unit an availability topic is of; the server a bridge's availability topic is of.
    std::optional<MacAddress> ParseAvailability(std::string_view topic) const;
    std::optional<std::string> ParseBridgeAvailability(std::string_view topic) const;

    // Whether the topic is one the command filters take, well formed or not.
    bool InCommandFilters(std::string_view topic) const;
    // A command topic under this prefix; none for any other topic, a MAC that is not 12
    // lowercase hex digits, or a channel that is not 1 to 8.
    std::optional<CommandTopic> ParseCommand(std::string_view topic) const;

    const std::string& Prefix() const { return m_prefix; }
    const std::string& ServerId() const { return m_serverId; }

  private:
    std::string Unit(const MacAddress& mac) const;

    std::string m_prefix;  // without its trailing '/'
    std::string m_serverId;
};

// Why the text cannot be a topic prefix (empty, a wildcard, an empty level, a control
// character); none when it can.
std::optional<std::string> PrefixProblem(std::string_view prefix);
// Why the text cannot be one topic level naming this server; none when it can.
std::optional<std::string> ServerIdProblem(std::string_view serverId);

// ON or OFF, as Home Assistant sends them; none for anything else.
std::optional<bool> ParseOnOff(std::string_view payload);
const char* OnOffText(bool on);

}  // namespace quarventa::server::mqtt
