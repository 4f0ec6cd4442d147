#include "UnitRow.h"

#include <cstdio>

#include "protocol/WireText.h"

namespace quarventa::panel {

namespace {

constexpr size_t kKeptTextLength = protocol::UnitInfo::kTextSize - 1;

size_t FormatAddressInto(char (&text)[16], uint32_t address) {
    const int n =
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(address >> 24),
                      static_cast<int>((address >> 16) & 0xFF),
                      static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

std::string FormatAddress(uint32_t address) {
    char text[16];
    return std::string(text, FormatAddressInto(text, address));
}

std::string_view SlotText(const std::array<uint8_t, protocol::UnitInfo::kTextSize>& field) {
    const std::string_view text = protocol::FieldText(field.data(), field.size());
    return text.substr(0, protocol::CutLength(text, kKeptTextLength));
}

UnitRow::UnitRow(const protocol::UnitInfo& slot) {
    const auto& m = slot.mac;
    const int macLength = std::snprintf(m_mac, sizeof m_mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[0],
                                        m[1], m[2], m[3], m[4], m[5]);
    const size_t ipLength = FormatAddressInto(m_ip, slot.ipAddress);
    const int idLength = std::snprintf(m_idCode, sizeof m_idCode, "%d", slot.idCode);
    m_texts = {std::string_view(m_mac, static_cast<size_t>(macLength)),
               std::string_view(m_ip, ipLength),
               std::string_view(m_idCode, static_cast<size_t>(idLength)), SlotText(slot.name),
               SlotText(slot.version)};
}

}  // namespace quarventa::panel
