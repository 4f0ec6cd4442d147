#include "OscAllowList.h"

#include <algorithm>
#include <charconv>

namespace quarventa::server::osc {

namespace {

uint32_t MaskOf(int length) {
    return length == 0 ? 0 : ~uint32_t{0} << (32 - length);
}

}  // namespace

bool Ipv4Network::Holds(protocol::Ipv4Address address) const {
    return (address.Value() & MaskOf(length)) == base.Value();
}

std::optional<Ipv4Network> Ipv4Network::Parse(std::string_view text) {
    const size_t slash = text.find('/');
    const auto address = protocol::Ipv4Address::FromDotted(text.substr(0, slash));
    if (!address) return std::nullopt;
    int length = 32;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), length);
        if (digits.empty() || digits.size() > 2 || error != std::errc() ||
            end != digits.data() + digits.size() || length < 0 || length > 32) {
            return std::nullopt;
        }
    }
    return Ipv4Network{protocol::Ipv4Address(address->Value() & MaskOf(length)), length};
}

OscAllowList::OscAllowList(std::vector<Ipv4Network> networks) : m_networks(std::move(networks)) {
    if (m_networks.empty()) {
        m_networks.push_back({protocol::Ipv4Address::FromOctets(127, 0, 0, 0), 8});
    }
}

bool OscAllowList::Allows(protocol::Ipv4Address sender) const {
    return std::any_of(m_networks.begin(), m_networks.end(),
                       [sender](const Ipv4Network& network) { return network.Holds(sender); });
}

std::optional<protocol::Endpoint> ParseOscListen(std::string_view text) {
    const size_t colon = text.rfind(':');
    auto address = colon == std::string_view::npos
                       ? std::optional(protocol::Ipv4Address::FromOctets(127, 0, 0, 1))
                       : protocol::Ipv4Address::FromDotted(text.substr(0, colon));
    const std::string_view digits = colon == std::string_view::npos ? text : text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (!address || digits.empty() || error != std::errc() ||
        end != digits.data() + digits.size() || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return protocol::Endpoint{*address, static_cast<uint16_t>(port)};
}

}  // namespace quarventa::server::osc
