#include "UnitSelector.h"

#include "NameText.h"
#include "UnitRecord.h"
#include "protocol/HexDigits.h"
#include "protocol/UnitAddress.h"

namespace quarventa::engine {

namespace {

bool LooksLikeAddress(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::optional<MacAddress> ParseMac(std::string_view text) {
    // Six pairs of hex digits, each pair after the first behind a '-' or a ':'.
    if (text.size() != 17) {
        return std::nullopt;
    }
    MacAddress mac{};
    for (size_t i = 0; i < mac.size(); ++i) {
        const size_t at = i * 3;
        if (i > 0 && text[at - 1] != '-' && text[at - 1] != ':') {
            return std::nullopt;
        }
        const std::optional<uint8_t> byte = protocol::HexByteValue(text[at], text[at + 1]);
        if (!byte) {
            return std::nullopt;
        }
        mac[i] = *byte;
    }
    return mac;
}

std::variant<UnitSelector, Refusal> ParseUnitSelector(std::string_view text,
                                                      const protocol::LocalInterfaces& interfaces) {
    UnitSelector selector{std::string(text), std::string(text)};
    if (text.empty()) {
        return Refusal{RefusalKind::BadInput, "a UNIT is an address, a MAC or a name, not empty"};
    }
    if (LooksLikeAddress(text)) {
        const auto address = protocol::Ipv4Address::FromDotted(text);
        if (!address) {
            return Refusal{RefusalKind::BadInput,
                           "'" + std::string(text) + "' is not an IPv4 address (a.b.c.d)"};
        }
        if (!protocol::IsSingleUnitAddress(*address, interfaces)) {
            return Refusal{RefusalKind::BadInput,
                           std::string(text) +
                               " is not the address of one unit (a broadcast, multicast or "
                               "0.0.0.0 would reach every unit or none)"};
        }
        selector.key = *address;
    } else if (const auto mac = ParseMac(text)) {
        selector.key = *mac;
    }
    return selector;
}

bool Matches(const UnitSelector& selector, const protocol::UnitInfo& report) {
    if (const auto* address = std::get_if<protocol::Ipv4Address>(&selector.key)) {
        return report.ipAddress == address->Value();
    }
    if (const auto* mac = std::get_if<MacAddress>(&selector.key)) {
        return report.mac == *mac;
    }
    return NameText(SlotText(report.name)) == std::get<std::string>(selector.key);
}

std::variant<protocol::UnitInfo, Refusal> Resolve(const UnitSelector& selector,
                                                  const std::vector<protocol::UnitInfo>& reports) {
    std::vector<protocol::UnitInfo> matches;
    for (const protocol::UnitInfo& report : reports) {
        if (Matches(selector, report)) {
            matches.push_back(report);
        }
    }
    if (matches.empty()) {
        const char* what =
            std::holds_alternative<MacAddress>(selector.key) ? "with the MAC " : "named ";
        return Refusal{RefusalKind::NoAnswer, "no unit " + std::string(what) + "'" + selector.text +
                                                  "' answered the discovery"};
    }
    if (matches.size() > 1) {
        std::string list;
        for (const protocol::UnitInfo& match : matches) {
            list += (list.empty() ? "" : ", ") + protocol::Ipv4Address(match.ipAddress).ToDotted() +
                    " (" + MacText(match.mac) + ")";
        }
        return Refusal{RefusalKind::Ambiguous, std::to_string(matches.size()) +
                                                   " units are named '" + selector.text +
                                                   "': " + list + "; give an address or a MAC"};
    }
    return matches.front();
}

}  // namespace quarventa::engine
