#include "UnitRow.h"

#include <cstdio>

#include "protocol/WireText.h"

namespace quarventa::panel {

namespace {

constexpr size_t kKeptTextLength = protocol::UnitInfo::kTextSize - 1;

}  // namespace

std::string_view SlotText(const std::array<uint8_t, protocol::UnitInfo::kTextSize>& field) {
    const std::string_view text = protocol::FieldText(field.data(), field.size());
    return text.substr(0, protocol::CutLength(text, kKeptTextLength));
}

UnitRow::UnitRow(const protocol::UnitInfo& slot) {
    const auto& m = slot.mac;
    const int macLength = std::snprintf(m_mac, sizeof m_mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[0],
                                        m[1], m[2], m[3], m[4], m[5]);
    const size_t ipLength = protocol::Ipv4Address(slot.ipAddress).WriteDotted(m_ip);
    const int idLength = std::snprintf(m_idCode, sizeof m_idCode, "%d", slot.idCode);
    m_texts = {std::string_view(m_mac, static_cast<size_t>(macLength)),
               std::string_view(m_ip, ipLength),
               std::string_view(m_idCode, static_cast<size_t>(idLength)), SlotText(slot.name),
               SlotText(slot.version)};
}

}  // namespace quarventa::panel
