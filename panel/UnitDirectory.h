#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "PanelView.h"
#include "protocol/FrameHandler.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"
#include "protocol/UnitInfo.h"

namespace quarventa::panel {

// Told when a silent unit drops out, before its slot is cleared.
class UnitExpiryListener {
  public:
    virtual ~UnitExpiryListener() = default;
    virtual void ForceDisconnect(protocol::Ipv4Address address) = 0;
};

// The 32 slots of discovered units and the unit list rows that show them. A slot's row is its
// rank among the slots in use. A slot keeps its addresses as host-order numbers, and beside it
// the interface its unit's reports come in by.
class UnitDirectory {
  public:
    static constexpr int kSlotCount = 32;
    static constexpr uint32_t kMaxAgeTicks = 200;
    static constexpr int kDiscoveryInterval = 10;  // a broadcast on every 11th tick
    static constexpr uint32_t kDiscoveryRoundTicks = kDiscoveryInterval + 1;
    // A unit that answers every round is never older than one round; one that missed two
    // rounds is shown going stale until it answers again or drops out.
    static constexpr uint32_t kStaleAgeTicks = 2 * kDiscoveryRoundTicks;
    static constexpr uint32_t kTicksPerSecond = 20;

    // interfaces: this machine's, kept current by the owner; discovery leaves by each.
    UnitDirectory(PanelView& view, protocol::DatagramSender& sender, uint16_t port,
                  const protocol::LocalInterfaces& interfaces);

    static constexpr int kNoSlot = -1;

    // A slot is in use, listed and ageing, when any of identity bytes 0-2 is set.
    static bool InUse(const protocol::UnitInfo& slot);
    // A report into a slot as the slot keeps it; the connected mark is left alone.
    static void StoreReport(protocol::UnitInfo& slot, const protocol::UnitInfo& record);

    void Clear();
    // kNoSlot when all slots are in use.
    int FirstFreeSlot() const;
    // Returns the slot that took the report, kNoSlot when it was dropped (a dialog edits a slot,
    // or the table is full and the unit is not in it). arrival: the interface it came in by. A
    // report byte for byte as the slot's last one only makes the slot young again (and notes
    // the interface): nothing is decoded, nothing shown changes but a stale row's look.
    int UpdateFromReport(protocol::ReportPayload report,
                         protocol::InterfaceIndex arrival = protocol::kAnyInterface);
    void AgeSlots(UnitExpiryListener& listener);
    void FillUnitList();
    // Between the two, a new unit's report leaves the list to one rebuild at the end: a burst
    // of new identities costs one rebuild, not one each.
    void BeginReportBatch() { m_inReportBatch = true; }
    void EndReportBatch();
    void RefreshUnitRow(int slot);
    // The mark is a byte of the unit's record, sent back to the units as it stands: 1 once this
    // controller connected to the unit, 0 otherwise; a number, not a flag, for that reason.
    void SetConnectedMark(protocol::Ipv4Address address, uint8_t mark);
    int GetConnectedMark(protocol::Ipv4Address address) const;
    // The lowest slot in use that holds the address, kNoSlot when none does.
    int SlotOfAddress(protocol::Ipv4Address address) const;
    // Returns false when no row was selected (the notification is then left alone).
    bool OnUnitListDblClk();
    // Broadcasts the slot by the interface its unit was last heard on, so only its own network
    // is reconfigured (by the routing table's choice while that is not known).
    void SendUnitInfo(int slot);
    // Counts ticks and broadcasts the discovery text on every 11th, connected or not, once out
    // of each interface a broadcast can leave by.
    void DiscoveryStep();

    // -1 when there is no such row / the slot is not listed.
    int SlotOfRow(int row) const;
    int RowOfSlot(int slot) const;

    const protocol::UnitInfo& Slot(int slot) const { return At(slot); }
    protocol::InterfaceIndex Arrival(int slot) const {
        return m_arrivals[static_cast<size_t>(slot)];
    }
    // In use, ageing, and not heard for more than two discovery rounds.
    bool IsStale(int slot) const;
    bool EditingUnit() const { return m_editingUnit; }
    int DiscoveryTicks() const { return m_discoveryTicks; }

  private:
    using RawReport = std::array<uint8_t, protocol::UnitInfo::kSize>;

    // Stores the decoded report in the slot and keeps its bytes.
    void TakeReport(int slot, const protocol::UnitInfo& record, protocol::ReportPayload report,
                    protocol::InterfaceIndex arrival);
    // Slot numbers are ints for kNoSlot's sake; the caller has checked this one.
    protocol::UnitInfo& At(int slot) { return m_slots[static_cast<size_t>(slot)]; }
    const protocol::UnitInfo& At(int slot) const { return m_slots[static_cast<size_t>(slot)]; }
    int FindIdentity(const protocol::UnitInfo& record) const;
    // The listed slot last filled from these very bytes, kNoSlot when none was.
    int SlotLastSaying(protocol::ReportPayload report) const;
    // The slot changed other than by a report: the next report is taken whole.
    void ForgetLastReport(int slot) { m_lastReportTags[static_cast<size_t>(slot)] = kNoReportKept; }
    // Tells the view whether the slot's row is stale, and since when.
    void ShowFreshness(int slot);

    PanelView& m_view;
    protocol::DatagramSender& m_sender;
    uint16_t m_port;
    const protocol::LocalInterfaces& m_interfaces;
    std::array<protocol::UnitInfo, kSlotCount> m_slots{};
    std::array<protocol::InterfaceIndex, kSlotCount> m_arrivals{};
    // Each slot's last report as it came, while the slot holds nothing but what it said, and a
    // byte of its identity's hash, so a report is compared only with the slots it may match.
    static constexpr uint8_t kNoReportKept = 0;
    std::array<RawReport, kSlotCount> m_lastReports{};
    std::array<uint8_t, kSlotCount> m_lastReportTags{};
    // Set while the device information dialog edits a slot: the table is frozen meanwhile, so
    // the slot under edit is never moved, replaced or cleared.
    bool m_editingUnit = false;
    int m_discoveryTicks = 0;
    bool m_inReportBatch = false;
    bool m_listStale = false;  // the rows no longer match the slots until the next rebuild
};

}  // namespace quarventa::panel
