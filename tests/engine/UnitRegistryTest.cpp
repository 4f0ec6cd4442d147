// The registry: what a report does to it, its bound, and ageing by the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "WireFrames.h"
#include "engine/Clock.h"
#include "engine/DeviceEdit.h"
#include "engine/UnitRecord.h"
#include "engine/UnitRegistry.h"
#include "engine/UnitTiming.h"

namespace protocol = quarventa::protocol;
namespace fake = quarventa::testing;
using namespace quarventa::engine;
using namespace std::chrono_literals;
using fake::ReportFrame;
using fake::UnitRecord;
using protocol::Ipv4Address;

namespace {

const Ipv4Address kA = Ipv4Address::FromOctets(10, 0, 0, 7);
const Ipv4Address kB = Ipv4Address::FromOctets(10, 0, 0, 8);

// Passes the record through its wire form, so the registry gets encoded bytes as it would from a
// unit. The frame stays in a local because the payload is made from a pointer into it, which must
// remain valid during Update.
ReportUpdate Hear(UnitRegistry& registry, const protocol::UnitInfo& record, Clock::TimePoint now,
                  protocol::InterfaceIndex arrival = 3) {
    const auto frame = ReportFrame(record);
    return registry.Update(fake::ReportPayloadOf(frame), arrival, now);
}

// Each case starts with the first unit in slot 0 and then hears one more report. Units are matched
// by identity: the same identity at kB is a move, while another identity at kB is a new unit.
TEST(UnitRegistry, WhatAReportDoes) {
    const protocol::UnitInfo first = UnitRecord(1, kA, "rack");
    protocol::UnitInfo renamed = first;
    renamed.name[0] = 'R';
    const protocol::UnitInfo moved = UnitRecord(1, kB, "rack");
    // Byte 11 of the identity and the address are still set, so the leading identity bytes alone
    // make this record name no unit.
    const protocol::UnitInfo nobody = UnitRecord(0, kA);  // identity bytes 0-2 all zero
    const struct {
        const char* what;
        protocol::UnitInfo second;
        ReportChange change;
        Ipv4Address address;
        // Set for a plain change as well as for a move, so after a new name it equals the current
        // address. It stays empty when nothing changed or the unit is new.
        Ipv4Address previous;
    } cases[] = {
        {"the same bytes again", first, ReportChange::Refreshed, kA, {}},
        {"a new name", renamed, ReportChange::Changed, kA, kA},
        {"a new address", moved, ReportChange::Moved, kB, kA},
        {"another unit", UnitRecord(2, kB), ReportChange::Added, kB, {}},
        {"no unit at all", nobody, ReportChange::NotInUse, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        UnitRegistry registry(32);
        const ReportUpdate added = Hear(registry, first, clock.Now());
        ASSERT_EQ(added.change, ReportChange::Added);
        ASSERT_EQ(added.slot, 0);
        // Separates the two reports in time, so that the LastHeard check can tell them apart, yet
        // stays far below the stale limit, so freshAgain must be false.
        clock.Advance(100ms);
        const ReportUpdate update = Hear(registry, c.second, clock.Now(), 5);
        EXPECT_EQ(update.change, c.change);
        EXPECT_EQ(update.address, c.address);
        EXPECT_EQ(update.previous, c.previous);
        EXPECT_FALSE(update.freshAgain);
        // A report that names no unit gets slot -1 under the default options, and there is no
        // record to look up.
        if (update.slot >= 0) {
            EXPECT_EQ(registry.Record(update.slot).ipAddress, c.address.Value());
            EXPECT_EQ(registry.Arrival(update.slot), 5u);
            EXPECT_EQ(registry.LastHeard(update.slot), clock.Now());
        }
        EXPECT_EQ(registry.Count(), c.change == ReportChange::Added ? 2u : 1u);
    }
}

TEST(UnitRegistry, AFullRegistryTurnsNewcomersAwayUntilASlotFrees) {
    ManualClock clock;
    UnitRegistry registry(2);
    EXPECT_EQ(Hear(registry, UnitRecord(1, kA), clock.Now()).slot, 0);
    clock.Advance(5s);
    EXPECT_EQ(Hear(registry, UnitRecord(2, kB), clock.Now()).slot, 1);
    // Carries the same address as the second unit, but its identity is new, so it needs a slot of
    // its own and both are taken.
    const ReportUpdate away = Hear(registry, UnitRecord(3, kB), clock.Now());
    EXPECT_EQ(away.change, ReportChange::TurnedAway);
    EXPECT_EQ(away.slot, -1);
    EXPECT_EQ(registry.TurnedAway(), 1u);
    // The first unit falls silent and is lost; the newcomer takes its slot, with nothing of it.
    clock.Advance(5s + 1ms);
    std::vector<AgeChange> changes;
    // The first unit has now been silent for 10.001 s and the second for 5.001 s. No ageing ran in
    // between, so the first goes straight to Lost in this one call, without a Stale change before
    // it.
    registry.Age(clock.Now(), changes);
    // The other one has gone stale meanwhile.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, AgeChange::Kind::Lost);
    EXPECT_EQ(changes[0].slot, 0);
    EXPECT_EQ(changes[1].kind, AgeChange::Kind::Stale);
    const ReportUpdate later = Hear(registry, UnitRecord(3, kB), clock.Now());
    EXPECT_EQ(later.change, ReportChange::Added);
    EXPECT_EQ(later.slot, 0);
    EXPECT_EQ(registry.Record(0).identity[0], 3);
    EXPECT_EQ(registry.Count(), 2u);
}

TEST(UnitRegistry, StaleAfterTwoRoundsFreshWhenHeardLostAfterTenSeconds) {
    ManualClock clock;
    UnitRegistry registry(32);
    const Clock::TimePoint heard = clock.Now();
    Hear(registry, UnitRecord(1, kA), heard);
    std::vector<AgeChange> changes;

    // The limit itself still counts as fresh, so the next ageing is due one clock step after it.
    EXPECT_EQ(registry.NextAgeing(), heard + kStaleAfter + Clock::TimePoint::duration(1));
    clock.Set(heard + 1100ms);  // two rounds exactly: not yet
    registry.Age(clock.Now(), changes);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(registry.IsStale(0));
    // Ageing at exactly the announced moment must bring a change; otherwise a caller waiting for
    // that moment would wake and find nothing to do.
    clock.Set(*registry.NextAgeing());
    registry.Age(clock.Now(), changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, AgeChange::Kind::Stale);
    EXPECT_TRUE(registry.IsStale(0));
    // Reported once, not at every look.
    registry.Age(clock.Now() + 1s, changes);
    EXPECT_EQ(changes.size(), 1u);

    // Heard again, byte for byte as before: fresh, nothing else.
    clock.Advance(2s);
    const ReportUpdate again = Hear(registry, UnitRecord(1, kA), clock.Now());
    EXPECT_EQ(again.change, ReportChange::Refreshed);
    // The bytes are unchanged, so the change is only Refreshed; this flag is what tells the caller
    // that the unit had been stale.
    EXPECT_TRUE(again.freshAgain);
    EXPECT_FALSE(registry.IsStale(0));

    const Clock::TimePoint last = clock.Now();
    // Age appends to the list and does not clear it. From here it collects Stale and then Lost,
    // which is why two entries are expected at the end.
    changes.clear();
    clock.Set(last + 10s);
    registry.Age(clock.Now(), changes);
    ASSERT_EQ(changes.size(), 1u);  // stale on the way
    // Staleness has been reported, so the next moment of interest is the loss, again one step past
    // its limit.
    EXPECT_EQ(registry.NextAgeing(), last + kLostAfter + Clock::TimePoint::duration(1));
    clock.Set(*registry.NextAgeing());
    registry.Age(clock.Now(), changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].kind, AgeChange::Kind::Lost);
    // The change brings the lost unit's record along, since its slot is already free when the
    // caller reads it.
    EXPECT_EQ(changes[1].record.ipAddress, kA.Value());
    EXPECT_FALSE(registry.InUse(0));
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_FALSE(registry.NextAgeing().has_value());
}

// Bytes equal to the last report normally count as a mere refresh. Forgetting them makes the next
// report apply in full and come out as Changed, even with equal values. That report is then
// remembered, so the one after it is Refreshed again.
TEST(UnitRegistry, AnEditedSlotTakesItsNextReportWhole) {
    ManualClock clock;
    UnitRegistry registry(32);
    Hear(registry, UnitRecord(1, kA), clock.Now());
    registry.ForgetLastReport(0);
    EXPECT_EQ(Hear(registry, UnitRecord(1, kA), clock.Now()).change, ReportChange::Changed);
    EXPECT_EQ(Hear(registry, UnitRecord(1, kA), clock.Now()).change, ReportChange::Refreshed);
}

// The window's options: ages counted in its ticks, and records that name no unit kept unlisted.
const UnitRegistry::Options kWindow{.countAgeTicks = true, .keepUnnamed = true};

TEST(UnitRegistry, AgeTicksCountTicksSinceLastHeardOnlyWhenAsked) {
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted);
        ManualClock clock;
        UnitRegistry registry(32, {.countAgeTicks = counted});
        Hear(registry, UnitRecord(1, kA), clock.Now());
        std::vector<AgeChange> changes;
        // Ages after every single tick rather than once after a long jump, so the count is
        // followed step by step.
        const auto tick = [&](int count) {
            for (int i = 0; i < count; ++i) {
                clock.Advance(kTick);
                registry.Age(clock.Now(), changes);
            }
        };
        // Thirty ticks must lie past the stale limit but short of the lost limit, because the unit
        // has to be in its slot still when it is heard again below.
        tick(30);
        EXPECT_EQ(registry.Record(0).ageTicks, counted ? 30u : 0u);
        EXPECT_TRUE(registry.IsStale(0));
        // Heard again, byte for byte: young again, without a decode.
        EXPECT_EQ(Hear(registry, UnitRecord(1, kA), clock.Now()).change, ReportChange::Refreshed);
        EXPECT_EQ(registry.Record(0).ageTicks, 0u);
        tick(3);
        // Counting restarts from the last report: 3, not 33.
        EXPECT_EQ(registry.Record(0).ageTicks, counted ? 3u : 0u);
    }
}

TEST(UnitRegistry, AnUnnamedRecordIsKeptUnlistedOnlyWhenAsked) {
    // The eight letters fill the start of the name so that leftovers can be seen once a shorter
    // name is written over them.
    protocol::UnitInfo nobody = UnitRecord(0, kA, "abcdefgh");
    ManualClock clock;
    UnitRegistry plain(4);
    EXPECT_EQ(Hear(plain, nobody, clock.Now()).slot, -1);
    EXPECT_EQ(plain.Record(0), protocol::UnitInfo{});

    UnitRegistry registry(4, kWindow);
    const ReportUpdate kept = Hear(registry, nobody, clock.Now());
    EXPECT_EQ(kept.change, ReportChange::NotInUse);
    EXPECT_EQ(kept.slot, 0);
    // The slot holds a record and yet is free: it is neither counted nor skipped by FirstFreeSlot.
    // Code that walks the slots must ask InUse and not judge by the record's contents.
    EXPECT_FALSE(registry.InUse(0));
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_EQ(registry.FirstFreeSlot(), 0);
    EXPECT_EQ(registry.Record(0).ipAddress, kA.Value());
    // Its mark stays while it is heard again; it never ages.
    registry.SetConnectedMark(0, 1);
    EXPECT_EQ(Hear(registry, nobody, clock.Now()).slot, 0);
    EXPECT_EQ(registry.Record(0).connectedMark, 1);
    std::vector<AgeChange> changes;
    registry.Age(clock.Now() + 1h, changes);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(registry.Record(0).ipAddress, kA.Value());

    // A unit takes the slot over what it held: the bytes behind the name stay, the mark goes.
    EXPECT_EQ(Hear(registry, UnitRecord(1, kB, "xy"), clock.Now()).change, ReportChange::Added);
    const protocol::UnitInfo& taken = registry.Record(0);
    EXPECT_EQ(taken.ipAddress, kB.Value());
    EXPECT_EQ(taken.connectedMark, 0);
    // "xy" and its terminator replace "abc", and "defgh" remains. The explicit length is needed
    // because a string built from the pointer alone would end at the zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken.name.data()), 8),
              std::string("xy\0defgh", 8));

    // Another unnamed record takes the lowest free slot, none when every slot is in use.
    nobody.identity[10] = 7;
    EXPECT_EQ(Hear(registry, nobody, clock.Now()).slot, 1);
    // Slot 0 is in use, so three more units fill the registry. One of them has to displace the
    // unnamed record, which never holds a slot against a real unit.
    for (uint8_t id = 2; id <= 4; ++id) Hear(registry, UnitRecord(id, kB), clock.Now());
    EXPECT_EQ(registry.Count(), 4u);
    EXPECT_EQ(Hear(registry, nobody, clock.Now()).slot, -1);
}

TEST(UnitRegistry, AnEditHoldsUntilTheUnitReportsAgain) {
    ManualClock clock;
    UnitRegistry registry(32, kWindow);
    Hear(registry, UnitRecord(1, kA, "rack"), clock.Now());
    registry.ApplyDeviceSettings(0, {"edited", kB, Ipv4Address(0xFFFF0000), {}});
    EXPECT_EQ(registry.Record(0).ipAddress, kB.Value());
    EXPECT_EQ(SlotText(registry.Record(0).name), "edited");
    // Lookup by address follows the edit at once, before the unit itself has reported from there.
    EXPECT_EQ(registry.SlotOfAddress(kB), 0);
    // The same bytes as before the edit are the unit's word again.
    const ReportUpdate back = Hear(registry, UnitRecord(1, kA, "rack"), clock.Now());
    // The report is compared with the edited record, which holds kB, so returning to kA counts as
    // a move. Had the edit left the last report remembered, these equal bytes would pass as a
    // refresh and the edited values would stay.
    EXPECT_EQ(back.change, ReportChange::Moved);
    EXPECT_EQ(SlotText(registry.Record(0).name), "rack");
    EXPECT_EQ(registry.Record(0).ipAddress, kA.Value());
    // A free slot is not edited.
    registry.ApplyDeviceSettings(1, {"nobody", kB, {}, {}});
    EXPECT_EQ(registry.Record(1), protocol::UnitInfo{});
}

}  // namespace
