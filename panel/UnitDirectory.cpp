/*
 * Keeps the list rows in step with a registry of discovered units as reports come in, ticks pass
 * and the operator edits. UpdateFromReport and AgeSlots change the registry first, then redraw
 * only what the outcome calls for: a note, a row, or the whole list when a unit came or went. Rows
 * and slots are tied by counting the slots in use, so a row number holds only while both sides
 * list the same units; m_listStale marks the gap during a report batch. While m_editingUnit is
 * set, both methods return at once.
 */
#include "UnitDirectory.h"

#include <cstdio>

#include "UnitRow.h"
#include "engine/Broadcasts.h"
#include "engine/DeviceEdit.h"

namespace quarventa::panel {

UnitDirectory::UnitDirectory(PanelView& view, protocol::DatagramSender& sender, uint16_t port,
                             const protocol::LocalInterfaces& interfaces)
    : m_view(view), m_sender(sender), m_port(port), m_interfaces(interfaces) {
    m_ageChanges.reserve(engine::UnitRegistry::kWindowCapacity);
}

void UnitDirectory::Clear() {
    m_registry.Clear();
}

int UnitDirectory::UpdateFromReport(protocol::ReportPayload report,
                                    protocol::InterfaceIndex arrival) {
    if (m_editingUnit) {
        return kNoSlot;
    }
    const engine::ReportUpdate update = m_registry.Update(report, arrival, m_tickClock.Now());
    switch (update.change) {
        case engine::ReportChange::Refreshed:
            // Once a batch has added a unit, the ranks may have shifted and a row number could hit
            // another unit's row. Nothing is drawn then; the rebuild in EndReportBatch shows this
            // change too.
            if (update.freshAgain && !m_listStale) {
                ShowFreshness(update.slot);
            }
            break;
        case engine::ReportChange::Changed:
        case engine::ReportChange::Moved:
            if (!m_listStale) {
                RefreshUnitRow(update.slot);
                if (update.freshAgain) {
                    ShowFreshness(update.slot);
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
    return update.slot;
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
    m_tickClock.Advance(engine::kTick);
    m_ageChanges.clear();
    m_registry.Age(m_tickClock.Now(), m_ageChanges);
    bool lost = false;
    for (const engine::AgeChange& change : m_ageChanges) {
        if (change.kind == engine::AgeChange::Kind::Lost) {
            listener.ForceDisconnect(protocol::Ipv4Address(change.record.ipAddress));
            lost = true;
        }
    }
    // A lost unit moves up the rows below it, so the list is rebuilt instead of patched row by
    // row.
    if (lost) {
        FillUnitList();  // draws the stale rows too
        return;
    }
    for (const engine::AgeChange& change : m_ageChanges) {
        ShowFreshness(change.slot);  // gone stale now
    }
    // The note shows whole seconds, so it is redrawn only at multiples of 20 ticks: 40 turns "1 s"
    // into "2 s", while 41 to 59 change nothing.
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
    // Raised before either dialog opens and lowered after both, so that reports and ticks arriving
    // meanwhile cannot give the index or the row to another unit.
    m_editingUnit = true;
    if (slot.ipAddress == 0) {
        m_view.ShowMessage("Invalid ip address!", "Warning");
    } else if (const auto edited = m_view.RunDeviceInfoDialog(engine::ShowDevice(slot))) {
        // The edit goes into the registry first, because the cells and the broadcast below take
        // their values from the slot. A dialog that returns nothing changes and sends nothing.
        m_registry.ApplyDeviceSettings(index, *edited);
        m_view.SetUnitCell(row, kIpColumn, protocol::Ipv4Address(slot.ipAddress).ToDotted());
        m_view.SetUnitCell(row, kNameColumn, engine::SlotText(slot.name));
        SendUnitInfo(index);
    }
    m_editingUnit = false;
    return true;
}

void UnitDirectory::SendUnitInfo(int slot) {
    engine::SendUnitInfo(m_sender, Slot(slot), Arrival(slot), m_port);
}

void UnitDirectory::DiscoveryStep() {
    if (++m_discoveryTicks > kDiscoveryInterval) {
        m_discoveryTicks = 0;
        engine::SendDiscovery(m_sender, m_interfaces, m_port);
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
