#include "UnitDirectory.h"

#include <cstdio>

#include "UnitRow.h"
#include "engine/DeviceEdit.h"

namespace quarventa::panel {

UnitDirectory::UnitDirectory(PanelView& view, engine::Engine& engine, engine::ManualClock& ageClock)
    : m_view(view), m_engine(engine), m_registry(engine.Registry()), m_ageClock(ageClock) {
    m_aged.reserve(engine::UnitRegistry::kWindowCapacity);
}

void UnitDirectory::Clear() {
    m_registry.Clear();
}

void UnitDirectory::ShowReport(const engine::Event& heard) {
    switch (heard.change) {
        case engine::ReportChange::Refreshed:
            if (heard.freshAgain && !m_listStale) {
                ShowFreshness(heard.slot);
            }
            break;
        case engine::ReportChange::Changed:
        case engine::ReportChange::Moved:
            if (!m_listStale) {
                RefreshUnitRow(heard.slot);
                if (heard.freshAgain) {
                    ShowFreshness(heard.slot);
                }
            }
            break;
        case engine::ReportChange::Added:
            if (m_inReportBatch) {
                m_listStale = true;  // rebuilt once when the batch ends
            } else {
                FillUnitList();
            }
            break;
        case engine::ReportChange::TurnedAway:
        case engine::ReportChange::NotInUse:
            break;  // nothing listed changed
    }
}

void UnitDirectory::EndReportBatch() {
    m_inReportBatch = false;
    if (m_listStale) {
        FillUnitList();
    }
}

void UnitDirectory::AdvanceAges() {
    if (!m_editingUnit) {
        m_ageClock.Advance(engine::kTick);
    }
}

void UnitDirectory::NoteAgeing(const engine::Event& aged) {
    m_aged.push_back(aged);
}

void UnitDirectory::ShowAgeing(UnitExpiryListener& listener) {
    if (m_editingUnit) {
        return;
    }
    bool lost = false;
    for (const engine::Event& aged : m_aged) {
        if (aged.kind == engine::EventKind::UnitLost) {
            listener.ForceDisconnect(aged.address);
            lost = true;
        }
    }
    if (lost) {
        m_aged.clear();
        FillUnitList();  // draws the stale rows too
        return;
    }
    for (const engine::Event& aged : m_aged) {
        ShowFreshness(aged.slot);  // gone stale now
    }
    m_aged.clear();
    for (int i = 0; i < kSlotCount; ++i) {
        // Another whole second has passed since it was last heard.
        if (IsStale(i) && Slot(i).ageTicks % kTicksPerSecond == 0) {
            ShowFreshness(i);
        }
    }
}

// Appends in ascending slot order, the order SlotOfRow and RowOfSlot count in; any other order
// would break both.
void UnitDirectory::FillUnitList() {
    m_listStale = false;
    m_view.ClearUnitRows();
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_registry.InUse(i)) {
            m_view.AppendUnitRow(UnitRow(Slot(i)).Texts());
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
    // Skips a slot that is not in use, and one whose rank lies past the rows the view holds.
    if (row < 0 || row >= m_view.UnitRowCount()) {
        return;
    }
    if (!IsStale(slot)) {
        m_view.SetUnitRowStale(row, false, {});
        return;
    }
    char note[40];
    // The longest text is 11 + 10 + 6 = 27 characters, so it is never cut and the returned length
    // is what lies in the buffer.
    const int length = std::snprintf(note, sizeof note, "Last heard %u s ago",
                                     Slot(slot).ageTicks / kTicksPerSecond);
    m_view.SetUnitRowStale(row, true, std::string_view(note, static_cast<size_t>(length)));
}

void UnitDirectory::RefreshUnitRow(int slot) {
    const int row = RowOfSlot(slot);
    if (row < 0 || row >= m_view.UnitRowCount()) {
        return;
    }
    m_view.SetUnitRow(row, UnitRow(Slot(slot)).Texts());
}

void UnitDirectory::SetConnectedMark(protocol::Ipv4Address address, uint8_t mark) {
    // Every slot that holds the address, in use or not.
    for (int i = 0; i < kSlotCount; ++i) {
        if (Slot(i).ipAddress == address.Value()) {
            m_registry.SetConnectedMark(i, mark);
        }
    }
}

// Reads the lowest slot holding the address, in use or not; 0 also stands for an address no slot
// holds.
int UnitDirectory::GetConnectedMark(protocol::Ipv4Address address) const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (Slot(i).ipAddress == address.Value()) {
            return Slot(i).connectedMark;
        }
    }
    return 0;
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
    const protocol::UnitInfo& slot = Slot(index);
    m_editingUnit = true;
    m_engine.HoldReports(true);
    if (slot.ipAddress == 0) {
        m_view.ShowMessage("Invalid ip address!", "Warning");
    } else if (const auto edited = m_view.RunDeviceInfoDialog(engine::ShowDevice(slot))) {
        m_registry.ApplyDeviceSettings(index, *edited);
        m_view.SetUnitCell(row, kIpColumn, protocol::Ipv4Address(slot.ipAddress).ToDotted());
        m_view.SetUnitCell(row, kNameColumn, engine::SlotText(slot.name));
        SendUnitInfo(index);
    }
    m_engine.HoldReports(false);
    m_editingUnit = false;
    return true;
}

void UnitDirectory::SendUnitInfo(int slot) {
    m_engine.SendUnitInfo(Slot(slot));
}

void UnitDirectory::DiscoveryStep() {
    if (++m_discoveryTicks > kDiscoveryInterval) {
        m_discoveryTicks = 0;
        m_engine.SendDiscovery();
    }
}

int UnitDirectory::SlotOfRow(int row) const {
    if (row < 0) {
        return -1;
    }
    int rank = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        // The rank advances only on slots in use, since && skips the increment otherwise. With
        // slots 0, 2 and 5 in use, row 1 gives slot 2 and row 3 gives -1.
        if (m_registry.InUse(i) && rank++ == row) {
            return i;
        }
    }
    return -1;
}

// The inverse of SlotOfRow: with slots 0, 2 and 5 in use, slot 5 has two before it and so is row
// 2.
int UnitDirectory::RowOfSlot(int slot) const {
    if (!m_registry.InUse(slot)) {
        return -1;
    }
    int rank = 0;
    for (int i = 0; i < slot; ++i) {
        rank += m_registry.InUse(i) ? 1 : 0;
    }
    return rank;
}

}  // namespace quarventa::panel
