#include "UnitDirectory.h"

#include <cstdio>

#include "DeviceEdit.h"
#include "NameText.h"
#include "UnitRow.h"
#include "protocol/Requests.h"

namespace quarventa::panel {

namespace {

// Copies a report's text field the way a slot keeps it: the kept bytes, then a zero. What lies
// after the zero stays as the slot held it.
void StoreText(std::array<uint8_t, protocol::UnitInfo::kTextSize>& slotField,
               const std::array<uint8_t, protocol::UnitInfo::kTextSize>& recordField) {
    StoreName(slotField, SlotText(recordField), AfterName::Kept);
}

}  // namespace

UnitDirectory::UnitDirectory(PanelView& view, protocol::DatagramSender& sender, uint16_t port,
                             const protocol::LocalInterfaces& interfaces)
    : m_view(view), m_sender(sender), m_port(port), m_interfaces(interfaces) {}

bool UnitDirectory::InUse(const protocol::UnitInfo& slot) {
    return slot.identity[0] != 0 || slot.identity[1] != 0 || slot.identity[2] != 0;
}

void UnitDirectory::Clear() {
    m_slots.fill(protocol::UnitInfo{});
    m_arrivals.fill(protocol::kAnyInterface);
}

bool UnitDirectory::IsStale(int slot) const {
    const protocol::UnitInfo& held = At(slot);
    return InUse(held) && held.ageTicks > kStaleAgeTicks;
}

int UnitDirectory::FirstFreeSlot() const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (!InUse(At(i))) {
            return i;
        }
    }
    return kNoSlot;
}

int UnitDirectory::FindIdentity(const protocol::UnitInfo& record) const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (At(i).identity == record.identity) {
            return i;
        }
    }
    return -1;
}

void UnitDirectory::StoreReport(protocol::UnitInfo& slot, const protocol::UnitInfo& record) {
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

int UnitDirectory::UpdateFromReport(const protocol::UnitInfo& record,
                                    protocol::InterfaceIndex arrival) {
    if (m_editingUnit) {
        return kNoSlot;
    }
    const int known = FindIdentity(record);
    if (known >= 0) {
        const bool wasStale = IsStale(known);
        StoreReport(At(known), record);
        m_arrivals[static_cast<size_t>(known)] = arrival;
        if (!m_listStale) {
            RefreshUnitRow(known);
            if (wasStale) {
                ShowFreshness(known);
            }
        }
        return known;
    }
    // A full table turns newcomers away: replacing a listed unit would wipe the operator's
    // selection at every round and let units take turns in one slot. A newcomer is listed once
    // a slot frees.
    const int target = FirstFreeSlot();
    if (target == kNoSlot) {
        return kNoSlot;
    }
    // The mark belongs to the unit that held the slot, never to the one that takes it.
    At(target).connectedMark = 0;
    StoreReport(At(target), record);
    m_arrivals[static_cast<size_t>(target)] = arrival;
    if (m_inReportBatch) {
        m_listStale = true;  // rebuilt once when the batch ends
    } else {
        FillUnitList();
    }
    return target;
}

void UnitDirectory::EndReportBatch() {
    m_inReportBatch = false;
    if (m_listStale) {
        FillUnitList();
    }
}

void UnitDirectory::AgeSlots(UnitExpiryListener& listener) {
    if (m_editingUnit) {
        return;
    }
    for (size_t i = 0; i < m_slots.size(); ++i) {
        protocol::UnitInfo& slot = m_slots[i];
        if (!InUse(slot)) {
            continue;
        }
        const uint32_t age = ++slot.ageTicks;
        if (age > kMaxAgeTicks) {
            listener.ForceDisconnect(protocol::Ipv4Address(slot.ipAddress));
            slot = protocol::UnitInfo{};
            m_arrivals[i] = protocol::kAnyInterface;
            FillUnitList();
        } else if (age == kStaleAgeTicks + 1 ||
                   (age > kStaleAgeTicks && age % kTicksPerSecond == 0)) {
            // Gone stale now, or another whole second has passed since it was last heard.
            ShowFreshness(static_cast<int>(i));
        }
    }
}

void UnitDirectory::FillUnitList() {
    m_listStale = false;
    m_view.ClearUnitRows();
    for (const auto& slot : m_slots) {
        if (InUse(slot)) {
            m_view.AppendUnitRow(UnitRow(slot).Texts());
        }
    }
    // New rows are drawn fresh.
    for (int i = 0; i < kSlotCount; ++i) {
        if (IsStale(i)) {
            ShowFreshness(i);
        }
    }
}

void UnitDirectory::ShowFreshness(int slot) {
    const int row = RowOfSlot(slot);
    if (row < 0 || row >= m_view.UnitRowCount()) {
        return;
    }
    if (!IsStale(slot)) {
        m_view.SetUnitRowStale(row, false, {});
        return;
    }
    char note[40];
    const int length = std::snprintf(note, sizeof note, "Last heard %u s ago",
                                     At(slot).ageTicks / kTicksPerSecond);
    m_view.SetUnitRowStale(row, true, std::string_view(note, static_cast<size_t>(length)));
}

void UnitDirectory::RefreshUnitRow(int slot) {
    const int row = RowOfSlot(slot);
    if (row < 0 || row >= m_view.UnitRowCount()) {
        return;
    }
    m_view.SetUnitRow(row, UnitRow(At(slot)).Texts());
}

void UnitDirectory::SetConnectedMark(protocol::Ipv4Address address, uint8_t mark) {
    for (auto& slot : m_slots) {
        if (slot.ipAddress == address.Value()) {
            slot.connectedMark = mark;
        }
    }
}

int UnitDirectory::GetConnectedMark(protocol::Ipv4Address address) const {
    for (const auto& slot : m_slots) {
        if (slot.ipAddress == address.Value()) {
            return slot.connectedMark;
        }
    }
    return 0;
}

int UnitDirectory::SlotOfAddress(protocol::Ipv4Address address) const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (InUse(At(i)) && At(i).ipAddress == address.Value()) {
            return i;
        }
    }
    return kNoSlot;
}

bool UnitDirectory::OnUnitListDblClk() {
    const int row = m_view.SelectedUnitRow();
    if (row < 0) {
        return false;
    }
    const int index = SlotOfRow(row);
    // A second edit cannot start while one runs; a row with no slot behind it opens nothing.
    if (index < 0 || m_editingUnit) {
        return true;
    }
    protocol::UnitInfo& slot = At(index);
    m_editingUnit = true;
    if (slot.ipAddress == 0) {
        m_view.ShowMessage("Invalid ip address!", "Warning");
    } else if (const auto edited = m_view.RunDeviceInfoDialog(ShowDevice(slot))) {
        ApplyDeviceSettings(*edited, slot);
        m_view.SetUnitCell(row, kIpColumn, protocol::Ipv4Address(slot.ipAddress).ToDotted());
        m_view.SetUnitCell(row, kNameColumn, SlotText(slot.name));
        SendUnitInfo(index);
    }
    m_editingUnit = false;
    return true;
}

void UnitDirectory::SendUnitInfo(int slot) {
    m_sender.SendFrame(protocol::BuildWriteUnitInfo(At(slot)),
                       {protocol::Ipv4Address::LimitedBroadcast(), m_port},
                       m_arrivals[static_cast<size_t>(slot)]);
}

void UnitDirectory::DiscoveryStep() {
    if (++g_discoveryTicks > kDiscoveryInterval) {
        g_discoveryTicks = 0;
        const auto* text = reinterpret_cast<const uint8_t*>(protocol::kDiscoveryRequest.data());
        m_sender.SendOnEveryInterface({protocol::Ipv4Address::LimitedBroadcast(), m_port},
                                      {text, protocol::kDiscoveryRequest.size()}, m_interfaces);
    }
}

int UnitDirectory::SlotOfRow(int row) const {
    if (row < 0) {
        return -1;
    }
    int rank = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        if (InUse(At(i)) && rank++ == row) {
            return i;
        }
    }
    return -1;
}

int UnitDirectory::RowOfSlot(int slot) const {
    if (slot < 0 || slot >= kSlotCount || !InUse(At(slot))) {
        return -1;
    }
    int rank = 0;
    for (int i = 0; i < slot; ++i) {
        rank += InUse(At(i)) ? 1 : 0;
    }
    return rank;
}

}  // namespace quarventa::panel
