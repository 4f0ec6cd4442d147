#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Clock.h"
#include "protocol/FrameHandler.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/UnitInfo.h"

namespace quarventa::engine {

struct DeviceSettings;

// What a report did to the registry.
enum class ReportChange : uint8_t {
    Added,       // a unit not known before took a free slot
    Refreshed,   // byte for byte its last report: only heard again
    Changed,     // the same unit saying something new, at the same address
    Moved,       // the same unit at a new address
    TurnedAway,  // a new unit while every slot is taken
    NotInUse,    // a record that names no unit: never listed (nor kept, unless keepUnnamed)
};

struct ReportUpdate {
    ReportChange change = ReportChange::NotInUse;
    int slot = -1;                   // the unit's slot, -1 when turned away or not kept
    protocol::Ipv4Address address;   // where the unit is now
    protocol::Ipv4Address previous;  // where it was, for a move
    bool freshAgain = false;         // it was stale and is heard again
};

// A unit that went stale or was lost as the clock moved on.
struct AgeChange {
    enum class Kind : uint8_t { Stale, Lost };
    Kind kind = Kind::Stale;
    int slot = -1;
    protocol::UnitInfo record;  // for a lost unit, what its slot held
};

// The units heard on the network, in a fixed number of slots: the model of the window's
// directory and of the server's. A unit is its identity (IsSameUnit); its name and addresses
// may change at any time. Its age is the time since it was last heard on the clock handed in.
// A full registry turns newcomers away (counted) rather than replace a listed unit; a newcomer
// takes the lowest slot once one frees.
class UnitRegistry {
  public:
    static constexpr size_t kWindowCapacity = 32;
    static constexpr size_t kServerCapacity = 1024;

    // What the window's directory keeps beyond the units, as it always has.
    struct Options {
        // Each record's ageTicks counts the 50 ms ticks (kTick) since its unit was last heard,
        // as of the last Age; the window sends it back to the units with a unit's settings.
        // Otherwise it stays 0.
        bool countAgeTicks = false;
        // A record that names no unit (not InUse) is kept too, never listed or aged: in the free
        // slot that holds its identity already, else in the lowest free one. Its address can
        // still be connected to and marked.
        bool keepUnnamed = false;
    };

    explicit UnitRegistry(size_t capacity);
    UnitRegistry(size_t capacity, Options options);

    // A report as it came, its addresses in network order. One byte for byte as the unit's last
    // only refreshes it: nothing is decoded.
    ReportUpdate Update(protocol::ReportPayload report, protocol::InterfaceIndex arrival,
                        Clock::TimePoint now);
    // Appends the units that went stale or were lost by now, in slot order; a lost unit's slot
    // is free again.
    void Age(Clock::TimePoint now, std::vector<AgeChange>& changes);
    // The first moment Age would report something; none while the registry is empty.
    std::optional<Clock::TimePoint> NextAgeing() const;

    void Clear();
    // The slot was changed other than by a report (an edit): its next report is taken whole.
    void ForgetLastReport(int slot);
    // An operator's edit of a listed unit's name and addresses, kept until the unit next
    // reports; that report is taken whole.
    void ApplyDeviceSettings(int slot, const DeviceSettings& edited);
    // The record's connected mark, in use or not: a report leaves it alone, a new unit in the
    // slot starts without it.
    void SetConnectedMark(int slot, uint8_t mark);

    size_t Capacity() const { return m_slots.size(); }
    size_t Count() const { return m_count; }
    uint64_t TurnedAway() const { return m_turnedAway; }
    bool InUse(int slot) const;
    bool IsStale(int slot) const;
    const protocol::UnitInfo& Record(int slot) const { return At(slot).record; }
    protocol::InterfaceIndex Arrival(int slot) const { return At(slot).arrival; }
    Clock::TimePoint LastHeard(int slot) const { return At(slot).lastHeard; }
    // The lowest slot in use that holds the address, -1 when none does.
    int SlotOfAddress(protocol::Ipv4Address address) const;
    // The slot that lists the same unit (IsSameUnit), -1 when none does.
    int SlotOfUnit(const protocol::UnitInfo& unit) const;
    // The lowest slot not in use, -1 when every one is.
    int FirstFreeSlot() const;

  private:
    using Identity = std::array<uint8_t, 12>;
    struct IdentityHash {
        size_t operator()(const Identity& identity) const {
            return std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(identity.data()), identity.size()));
        }
    };
    struct Entry {
        protocol::UnitInfo record;
        protocol::InterfaceIndex arrival = protocol::kAnyInterface;
        Clock::TimePoint lastHeard{};
        bool stale = false;
        bool reportKept = false;  // lastReport is what record was filled from
        std::array<uint8_t, protocol::UnitInfo::kSize> lastReport{};
    };

    Entry& At(int slot) { return m_slots[static_cast<size_t>(slot)]; }
    const Entry& At(int slot) const { return m_slots[static_cast<size_t>(slot)]; }
    // Decodes the report into the entry's record and keeps its bytes.
    static void Take(Entry& entry, protocol::ReportPayload report);
    ReportUpdate KeepUnnamed(const Identity& identity, protocol::ReportPayload report,
                             protocol::InterfaceIndex arrival, Clock::TimePoint now);

    Options m_options;
    std::vector<Entry> m_slots;
    std::unordered_map<Identity, int, IdentityHash> m_byIdentity;
    size_t m_count = 0;
    uint64_t m_turnedAway = 0;
};

}  // namespace quarventa::engine
