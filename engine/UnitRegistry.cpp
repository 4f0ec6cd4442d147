/*
 * Keeps the units heard in a fixed table of slots, with a map from each listed unit's identity to
 * its slot. Update puts a report into its unit's slot, or a free one, and restarts the unit's
 * silence. Age turns silence into stale and lost changes, and NextAgeing tells when the next of
 * these is due. Whether a slot is in use follows from its record alone, so the record,
 * m_byIdentity and m_count have to change together.
 */
#include "UnitRegistry.h"

#include <algorithm>
#include <cstring>

#include "DeviceEdit.h"
#include "UnitRecord.h"
#include "UnitTiming.h"

namespace quarventa::engine {

namespace {

constexpr size_t kIdentityAt = protocol::UnitInfo::kSize - 12;  // the report's last 12 bytes

// Age's conditions are "more than": the first moment past a limit.
constexpr Clock::TimePoint::duration kJustPast{1};

}  // namespace

UnitRegistry::UnitRegistry(size_t capacity) : UnitRegistry(capacity, Options{}) {}

UnitRegistry::UnitRegistry(size_t capacity, Options options)
    : m_options(options), m_slots(capacity) {
    // The map holds at most one entry per slot, so with this room reserved it need not rehash as
    // units arrive.
    m_byIdentity.reserve(capacity);
}

bool UnitRegistry::InUse(int slot) const {
    // At does not check its index, so the range tests must come first. Record, Arrival and
    // LastHeard leave that check to their callers.
    return slot >= 0 && static_cast<size_t>(slot) < m_slots.size() &&
           engine::InUse(At(slot).record);
}

bool UnitRegistry::IsStale(int slot) const {
    return InUse(slot) && At(slot).stale;
}

int UnitRegistry::FirstFreeSlot() const {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        // A slot that holds an unnamed record counts as free, so a listed unit can take it over.
        if (!engine::InUse(m_slots[i].record)) return static_cast<int>(i);
    }
    return -1;
}

int UnitRegistry::SlotOfAddress(protocol::Ipv4Address address) const {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const protocol::UnitInfo& record = m_slots[i].record;
        if (engine::InUse(record) && record.ipAddress == address.Value()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int UnitRegistry::SlotOfUnit(const protocol::UnitInfo& unit) const {
    const auto known = m_byIdentity.find(unit.identity);
    return known == m_byIdentity.end() ? -1 : known->second;
}

void UnitRegistry::Take(Entry& entry, protocol::ReportPayload report) {
    StoreReport(entry.record, protocol::UnitInfo::Decode(report, protocol::AddressOrder::Network));
    std::memcpy(entry.lastReport.data(), report.data(), report.size());
    // From here on Update may compare new reports with lastReport, until ForgetLastReport turns
    // that off.
    entry.reportKept = true;
}

ReportUpdate UnitRegistry::Update(protocol::ReportPayload report, protocol::InterfaceIndex arrival,
                                  Clock::TimePoint now) {
    ReportUpdate update;
    Identity identity;
    // The identity is read from the raw bytes so that a repeated report can be recognised without
    // decoding it.
    std::memcpy(identity.data(), report.data() + kIdentityAt, identity.size());
    // The same test as InUse, on the identity's place in the report.
    if (identity[0] == 0 && identity[1] == 0 && identity[2] == 0) {
        return m_options.keepUnnamed ? KeepUnnamed(identity, report, arrival, now) : update;
    }
    const auto known = m_byIdentity.find(identity);
    if (known != m_byIdentity.end()) {
        Entry& entry = At(known->second);
        update.slot = known->second;
        // Has to be read before the flag is cleared. It is set whether or not the report says
        // anything new.
        update.freshAgain = entry.stale;
        entry.stale = false;
        entry.lastHeard = now;
        entry.arrival = arrival;
        // A listed unit answers every round with what it said the round before.
        if (entry.reportKept &&
            std::memcmp(entry.lastReport.data(), report.data(), report.size()) == 0) {
            // StoreReport restarts the age for other reports, but this path skips it.
            entry.record.ageTicks = 0;
            update.change = ReportChange::Refreshed;
            update.address = protocol::Ipv4Address(entry.record.ipAddress);
            return update;
        }
        // Take overwrites the address, so the old one is copied first.
        update.previous = protocol::Ipv4Address(entry.record.ipAddress);
        Take(entry, report);
        update.address = protocol::Ipv4Address(entry.record.ipAddress);
        update.change =
            update.address == update.previous ? ReportChange::Changed : ReportChange::Moved;
        return update;
    }
    const int slot = FirstFreeSlot();
    if (slot < 0) {
        // Counts reports, not units: a newcomer that reports three times to a full registry adds
        // three.
        ++m_turnedAway;
        update.change = ReportChange::TurnedAway;
        return update;
    }
    Entry& entry = At(slot);
    // The report is stored over what the slot held, field by field. A free slot holds nothing,
    // or with keepUnnamed an unnamed record, whose bytes behind its texts then stay; the
    // connected mark was never the new unit's.
    const protocol::UnitInfo held = entry.record;
    entry = Entry{};
    entry.record = held;
    entry.record.connectedMark = 0;
    Take(entry, report);
    entry.lastHeard = now;
    entry.arrival = arrival;
    m_byIdentity.emplace(identity, slot);
    ++m_count;
    update.change = ReportChange::Added;
    update.slot = slot;
    update.address = protocol::Ipv4Address(entry.record.ipAddress);
    return update;
}

ReportUpdate UnitRegistry::KeepUnnamed(const Identity& identity, protocol::ReportPayload report,
                                       protocol::InterfaceIndex arrival, Clock::TimePoint now) {
    ReportUpdate update;
    int slot = -1;
    for (size_t i = 0; i < m_slots.size() && slot < 0; ++i) {
        const protocol::UnitInfo& record = m_slots[i].record;
        if (!engine::InUse(record) && record.identity == identity) {
            slot = static_cast<int>(i);
        }
    }
    // Heard before, it keeps its slot and mark; otherwise the lowest free slot, without a mark.
    const bool again = slot >= 0;
    if (!again) {
        slot = FirstFreeSlot();
        if (slot < 0) {
            // Without a free slot the record is dropped, and m_turnedAway does not count it.
            return update;
        }
        At(slot).record.connectedMark = 0;
    }
    Entry& entry = At(slot);
    Take(entry, report);
    entry.lastHeard = now;
    entry.arrival = arrival;
    // The change stays NotInUse although a slot is given. The map and m_count are left alone,
    // since the slot still counts as free.
    update.slot = slot;
    update.address = protocol::Ipv4Address(entry.record.ipAddress);
    return update;
}

void UnitRegistry::Age(Clock::TimePoint now, std::vector<AgeChange>& changes) {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Entry& entry = m_slots[i];
        if (!engine::InUse(entry.record)) {
            continue;
        }
        const auto silent = now - entry.lastHeard;
        if (m_options.countAgeTicks) {
            // Whole ticks only: 120 ms of silence at 50 ms a tick gives 2.
            entry.record.ageTicks = static_cast<uint32_t>(silent / kTick);
        }
        // Tested before stale, so a unit found past both limits in one call is reported as lost
        // only.
        if (silent > kLostAfter) {
            // The change takes its copy of the record, and the map entry is erased by its
            // identity, before the slot is reset; resetting first would lose both.
            changes.push_back({AgeChange::Kind::Lost, static_cast<int>(i), entry.record});
            m_byIdentity.erase(entry.record.identity);
            entry = Entry{};
            --m_count;
        } else if (!entry.stale && silent > kStaleAfter) {
            // The flag keeps later calls from reporting the unit as stale again until a report
            // clears it.
            entry.stale = true;
            changes.push_back({AgeChange::Kind::Stale, static_cast<int>(i), entry.record});
        }
    }
}

std::optional<Clock::TimePoint> UnitRegistry::NextAgeing() const {
    std::optional<Clock::TimePoint> next;
    for (const Entry& entry : m_slots) {
        if (!engine::InUse(entry.record)) {
            continue;
        }
        // Both limits run from lastHeard, so a stale unit's time to being lost does not start over
        // when it goes stale.
        const Clock::TimePoint due =
            entry.lastHeard + (entry.stale ? kLostAfter : kStaleAfter) + kJustPast;
        next = next ? std::min(*next, due) : due;
    }
    return next;
}

void UnitRegistry::Clear() {
    // Unnamed records go too, while m_turnedAway keeps its total.
    std::fill(m_slots.begin(), m_slots.end(), Entry{});
    m_byIdentity.clear();
    m_count = 0;
}

void UnitRegistry::ForgetLastReport(int slot) {
    if (InUse(slot)) {
        At(slot).reportKept = false;
    }
}

void UnitRegistry::ApplyDeviceSettings(int slot, const DeviceSettings& edited) {
    if (InUse(slot)) {
        engine::ApplyDeviceSettings(edited, At(slot).record);
        // Without this, a repeat of the unit's last report would only refresh it, and the edit
        // would stay in the record.
        ForgetLastReport(slot);
    }
}

void UnitRegistry::SetConnectedMark(int slot, uint8_t mark) {
    // Checks only the range, not InUse, because a kept unnamed record can be marked too.
    if (slot >= 0 && static_cast<size_t>(slot) < m_slots.size()) {
        At(slot).record.connectedMark = mark;
    }
}

}  // namespace quarventa::engine
