/*
 * Holds the rules for a unit's record: when it names a unit, when two records are the same unit,
 * and how a report goes into a slot. Texts are cut by SlotText both when stored and when read
 * back, so the two agree on length.
 */
#include "UnitRecord.h"

#include <cstdio>

#include "NameText.h"
#include "protocol/WireText.h"

namespace quarventa::engine {

namespace {

constexpr size_t kKeptTextLength = protocol::UnitInfo::kTextSize - 1;

// Copies a report's text field the way a slot keeps it: the kept bytes, then a zero. What lies
// after the zero stays as the slot held it.
void StoreText(std::array<uint8_t, protocol::UnitInfo::kTextSize>& slotField,
               const std::array<uint8_t, protocol::UnitInfo::kTextSize>& recordField) {
    StoreName(slotField, SlotText(recordField), AfterName::Kept);
}

}  // namespace

bool InUse(const protocol::UnitInfo& record) {
    return record.identity[0] != 0 || record.identity[1] != 0 || record.identity[2] != 0;
}

bool IsSameUnit(const protocol::UnitInfo& a, const protocol::UnitInfo& b) {
    return a.identity == b.identity;
}

// Goes field by field because assigning the whole record would overwrite connectedMark and the
// bytes behind the texts.
void StoreReport(protocol::UnitInfo& slot, const protocol::UnitInfo& record) {
    StoreText(slot.name, record.name);
    slot.ageTicks = 0;
    StoreText(slot.version, record.version);
    slot.idCode = record.idCode;
    slot.ipAddress = record.ipAddress;
    slot.subnetMask = record.subnetMask;
    slot.gateway = record.gateway;
    slot.mac = record.mac;
    slot.identity = record.identity;
}

std::string_view SlotText(const std::array<uint8_t, protocol::UnitInfo::kTextSize>& field) {
    const std::string_view text = protocol::FieldText(field.data(), field.size());
    return text.substr(0, protocol::CutLength(text, kKeptTextLength));
}

std::string_view WriteMacText(const std::array<uint8_t, 6>& mac, MacTextBuffer& out) {
    // Six pairs of digits and five dashes make 17 characters, and the zero fills the 18th byte;
    // the returned view leaves the zero out and points into out.
    const int length = std::snprintf(out.data(), out.size(), "%02X-%02X-%02X-%02X-%02X-%02X",
                                     mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return {out.data(), static_cast<size_t>(length)};
}

std::string MacText(const std::array<uint8_t, 6>& mac) {
    MacTextBuffer buffer;
    return std::string(WriteMacText(mac, buffer));
}

}  // namespace quarventa::engine
