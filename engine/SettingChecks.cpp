#include "SettingChecks.h"

#include <string>

#include "DelayRange.h"
#include "protocol/ChannelNames.h"
#include "protocol/OutputSettings.h"
#include "protocol/UnitAddress.h"
#include "protocol/UnitInfo.h"

namespace quarventa::engine {

namespace {

constexpr size_t kMaxChannelNameBytes = protocol::ChannelNames::kSlotSize - 1;
constexpr size_t kMaxUnitNameBytes = protocol::UnitInfo::kTextSize - 1;

Refusal Bad(std::string message) {
    return Refusal{RefusalKind::BadInput, std::move(message)};
}

}  // namespace

std::optional<Refusal> CheckChannelNumber(int64_t number, std::string_view given) {
    if (number < 1 || number > protocol::kChannelCount) {
        return Bad("channel " + std::string(given) + " does not exist: channels are 1 to 8");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckDelay(int64_t seconds, std::string_view channel) {
    if (seconds < kMinDelaySeconds || seconds > kMaxDelaySeconds) {
        return Bad("delay " + std::to_string(seconds) + " s for channel " + std::string(channel) +
                   " is out of range: delays are 0 to 300 s");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckChannelName(std::string_view name, std::string_view channel) {
    if (name.size() > kMaxChannelNameBytes) {
        return Bad("the name '" + std::string(name) + "' for channel " + std::string(channel) +
                   " is " + std::to_string(name.size()) +
                   " bytes long: a channel name holds at most 15");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckUnitName(std::string_view name) {
    if (name.size() > kMaxUnitNameBytes) {
        return Bad("the name '" + std::string(name) + "' is " + std::to_string(name.size()) +
                   " bytes long: a unit's name holds at most 31");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckUnitAddress(std::string_view what, std::string_view given,
                                        protocol::Ipv4Address address,
                                        const protocol::LocalInterfaces& interfaces) {
    if (!protocol::IsSingleUnitAddress(address, interfaces)) {
        return Bad(std::string(what) + " " + std::string(given) +
                   " is not an address for one unit (broadcast, multicast or 0.0.0.0)");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckSubnetMask(std::string_view what, std::string_view given,
                                       protocol::Ipv4Address mask) {
    const uint32_t inverted = ~mask.Value();
    if ((inverted & (inverted + 1)) != 0) {
        return Bad(std::string(what) + " " + std::string(given) +
                   " is not a subnet mask: its ones must come first, without gaps");
    }
    return std::nullopt;
}

Refusal NotAnAddress(std::string_view what, std::string_view given) {
    return Bad(std::string(what) + " '" + std::string(given) +
               "' is not an IPv4 address (a.b.c.d)");
}

}  // namespace quarventa::engine
