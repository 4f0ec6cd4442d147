/*
 * Builds one unit's row texts in the constructor: MAC, address and id code are written into the
 * object's own buffers, while name and version are taken from the slot.
 */
#include "UnitRow.h"

#include <cstdio>

namespace quarventa::panel {

UnitRow::UnitRow(const protocol::UnitInfo& slot) {
    const size_t ipLength = protocol::Ipv4Address(slot.ipAddress).WriteDotted(m_ip);
    const int idLength = std::snprintf(m_idCode, sizeof m_idCode, "%d", slot.idCode);
    m_texts = {engine::WriteMacText(slot.mac, m_mac), std::string_view(m_ip, ipLength),
               std::string_view(m_idCode, static_cast<size_t>(idLength)),
               engine::SlotText(slot.name), engine::SlotText(slot.version)};
}

}  // namespace quarventa::panel
