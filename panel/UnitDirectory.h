#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PanelView.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/EngineEvent.h"
#include "engine/UnitRecord.h"
#include "engine/UnitRegistry.h"
#include "engine/UnitTiming.h"
#include "protocol/Ipv4Address.h"
#include "protocol/UnitInfo.h"

namespace quarventa::panel {

// Told when a silent unit drops out, before its slot is cleared.
class UnitExpiryListener {
  public:
    virtual ~UnitExpiryListener() = default;
    virtual void ForceDisconnect(protocol::Ipv4Address address) = 0;
};

// The unit list rows that show the engine's registry of 32 discovered units, and what the
// window does with them: the device edit (during which the table is frozen), a unit's settings
// broadcast, discovery, the connected mark. A slot's row is its rank among the slots in use. A
// slot keeps its addresses as host-order numbers, and beside it the interface its unit's
// reports come in by. Ages count the ticks AdvanceAges has run, as the slots' ageTicks.
class UnitDirectory {
  public:
    static constexpr int kSlotCount = static_cast<int>(engine::UnitRegistry::kWindowCapacity);
    static constexpr uint32_t kMaxAgeTicks = 200;
    static constexpr int kDiscoveryInterval = 10;  // a broadcast on every 11th tick
    static constexpr uint32_t kDiscoveryRoundTicks = kDiscoveryInterval + 1;
    // A unit that answers every round is never older than one round; one that missed two
    // rounds is shown going stale until it answers again or drops out.
    static constexpr uint32_t kStaleAgeTicks = 2 * kDiscoveryRoundTicks;
    static constexpr uint32_t kTicksPerSecond = 20;
    static_assert(engine::kLostAfter == kMaxAgeTicks * engine::kTick);
    static_assert(engine::kStaleAfter == kStaleAgeTicks * engine::kTick);
    static_assert(engine::kDiscoveryPeriod == kDiscoveryRoundTicks * engine::kTick);
    static_assert(kTicksPerSecond * engine::kTick == std::chrono::seconds(1));
    // The registry as the window keeps it: ages in ticks, since they go out with a unit's
    // settings; records that name no unit kept as ever, since their address can be connected
    // to.
    static constexpr engine::UnitRegistry::Options kRegistryOptions{.countAgeTicks = true,
                                                                    .keepUnnamed = true};

    // engine: holds the registry, made with the window's options and ageClock as the clock its
    // registry ages by, which the directory moves.
    UnitDirectory(PanelView& view, engine::Engine& engine, engine::ManualClock& ageClock);

    static constexpr int kNoSlot = -1;

    // A slot is in use, listed and ageing, when any of identity bytes 0-2 is set.
    static bool InUse(const protocol::UnitInfo& slot) { return engine::InUse(slot); }

    void Clear();
    // kNoSlot when all slots are in use.
    int FirstFreeSlot() const { return m_registry.FirstFreeSlot(); }
    // What a report did to the registry (the engine reports nothing for one byte for byte as
    // the slot's last, unless its row was stale; nor while a dialog edits a slot, when the
    // engine holds reports, nor for one turned away).
    void ShowReport(const engine::Event& heard);
    // One tick on the registry's clock, unless the table is frozen.
    void AdvanceAges();
    // A unit gone stale or lost as the ages moved; shown at ShowAgeing.
    void NoteAgeing(const engine::Event& aged);
    // Tells the listener of each lost unit before its row goes, and redraws the ageing rows.
    void ShowAgeing(UnitExpiryListener& listener);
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
    int SlotOfAddress(protocol::Ipv4Address address) const {
        return m_registry.SlotOfAddress(address);
    }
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

    const protocol::UnitInfo& Slot(int slot) const { return m_registry.Record(slot); }
    protocol::InterfaceIndex Arrival(int slot) const { return m_registry.Arrival(slot); }
    // In use, ageing, and not heard for more than two discovery rounds.
    bool IsStale(int slot) const { return m_registry.IsStale(slot); }
    bool EditingUnit() const { return m_editingUnit; }
    int DiscoveryTicks() const { return m_discoveryTicks; }

  private:
    // Tells the view whether the slot's row is stale, and since when.
    void ShowFreshness(int slot);

    PanelView& m_view;
    engine::Engine& m_engine;
    engine::UnitRegistry& m_registry;
    // Moves one tick at each AdvanceAges, so ages are counted in ticks and stand still while the
    // table is frozen.
    engine::ManualClock& m_ageClock;
    std::vector<engine::Event> m_aged;
    // Set while the device information dialog edits a slot: the table is frozen meanwhile, so
    // the slot under edit is never moved, replaced or cleared.
    bool m_editingUnit = false;
    int m_discoveryTicks = 0;
    bool m_inReportBatch = false;
    bool m_listStale = false;  // the rows no longer match the slots until the next rebuild
};

}  // namespace quarventa::panel
