#include "UnitDirectory.h"

#include <cstdio>
#include <cstring>

#include "UnitRow.h"
#include "engine/DeviceEdit.h"
#include "engine/NameText.h"
#include "engine/UnitRecord.h"
#include "protocol/Requests.h"

namespace quarventa::panel {

namespace {

constexpr size_t kIdentityAt = protocol::UnitInfo::kSize - 12;  // the report's last 12 bytes

// Never kNoReportKept.
uint8_t IdentityTag(protocol::ReportPayload report) {
    uint64_t head = 0;
    uint32_t tail = 0;
    std::memcpy(&head, report.data() + kIdentityAt, sizeof head);
    std::memcpy(&tail, report.data() + kIdentityAt + sizeof head, sizeof tail);
    const uint64_t mixed = (head ^ tail) * 0x9E3779B97F4A7C15u;
    return static_cast<uint8_t>((mixed >> 56) | 1u);
}

}  // namespace

UnitDirectory::UnitDirectory(PanelView& view, protocol::DatagramSender& sender, uint16_t port,
                             const protocol::LocalInterfaces& interfaces)
    : m_view(view), m_sender(sender), m_port(port), m_interfaces(interfaces) {}

bool UnitDirectory::InUse(const protocol::UnitInfo& slot) {
    return engine::InUse(slot);
}

void UnitDirectory::Clear() {
    m_slots.fill(protocol::UnitInfo{});
    m_arrivals.fill(protocol::kAnyInterface);
    m_lastReportTags.fill(kNoReportKept);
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
        if (engine::IsSameUnit(At(i), record)) {
            return i;
        }
    }
    return -1;
}

int UnitDirectory::SlotLastSaying(protocol::ReportPayload report) const {
    const uint8_t tag = IdentityTag(report);
    const uint8_t* const tags = m_lastReportTags.data();
    const uint8_t* const end = tags + kSlotCount;
    for (auto* at = static_cast<const uint8_t*>(std::memchr(tags, tag, kSlotCount)); at;
         at = static_cast<const uint8_t*>(
             std::memchr(at + 1, tag, static_cast<size_t>(end - at - 1)))) {
        const auto i = static_cast<size_t>(at - tags);
        if (std::memcmp(m_lastReports[i].data(), report.data(), report.size()) == 0 &&
            InUse(m_slots[i])) {
            return static_cast<int>(i);
        }
    }
    return kNoSlot;
}

void UnitDirectory::TakeReport(int index, const protocol::UnitInfo& record,
                               protocol::ReportPayload report, protocol::InterfaceIndex arrival) {
    const auto i = static_cast<size_t>(index);
    StoreReport(m_slots[i], record);
    m_arrivals[i] = arrival;
    std::memcpy(m_lastReports[i].data(), report.data(), report.size());
    m_lastReportTags[i] = IdentityTag(report);
}

void UnitDirectory::StoreReport(protocol::UnitInfo& slot, const protocol::UnitInfo& record) {
    engine::StoreReport(slot, record);
}

int UnitDirectory::UpdateFromReport(protocol::ReportPayload report,
                                    protocol::InterfaceIndex arrival) {
    if (m_editingUnit) {
        return kNoSlot;
    }
    // A listed unit answers every round with what it said the round before.
    const int same = SlotLastSaying(report);
    if (same != kNoSlot) {
        const bool wasStale = IsStale(same);
        m_slots[static_cast<size_t>(same)].ageTicks = 0;
        m_arrivals[static_cast<size_t>(same)] = arrival;
        if (wasStale && !m_listStale) {
            ShowFreshness(same);
        }
        return same;
    }
    const protocol::UnitInfo record =
        protocol::UnitInfo::Decode(report, protocol::AddressOrder::Network);
    const int known = FindIdentity(record);
    if (known >= 0) {
        const bool wasStale = IsStale(known);
        TakeReport(known, record, report, arrival);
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
    TakeReport(target, record, report, arrival);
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
            ForgetLastReport(static_cast<int>(i));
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
    } else if (const auto edited = m_view.RunDeviceInfoDialog(engine::ShowDevice(slot))) {
        engine::ApplyDeviceSettings(*edited, slot);
        ForgetLastReport(index);
        m_view.SetUnitCell(row, kIpColumn, protocol::Ipv4Address(slot.ipAddress).ToDotted());
        m_view.SetUnitCell(row, kNameColumn, engine::SlotText(slot.name));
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
    if (++m_discoveryTicks > kDiscoveryInterval) {
        m_discoveryTicks = 0;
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
