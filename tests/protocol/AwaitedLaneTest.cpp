// Replies routed by sender: the awaited addresses' table, DispatchFrame for many accepted
// senders, and the inbox's first lane under a flood of reports.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/AwaitedAddresses.h"
#include "protocol/DispatchFrame.h"
#include "protocol/Frame.h"
#include "protocol/Inbox.h"
#include "protocol/Requests.h"

using namespace quarventa::protocol;

namespace {

// Distinct values of n give distinct addresses, so the tests can split units into groups simply by
// ranges of n.
Ipv4Address Unit(uint32_t n) {
    return Ipv4Address(Ipv4Address::FromOctets(10, 1, 0, 0).Value() + n);
}

// Copies the frame out, so the bytes outlive the temporary that BuildFrame returns.
std::vector<uint8_t> Bytes(const Frame& frame) {
    return {frame.data(), frame.data() + frame.size()};
}

std::vector<uint8_t> StatusReplyFrame() {
    const uint8_t payload[kStatusPayloadSize] = {};
    return Bytes(BuildFrame(FrameCommand::GetStatus, 0, 0, payload));
}

std::vector<uint8_t> ReportFrame() {
    uint8_t payload[UnitInfo::kSize] = {};
    payload[UnitInfo::kSize - 12] = 1;
    return Bytes(BuildFrame(FrameCommand::UnitInfoReport, 0, 0, payload));
}

// Accepts the senders it is told to, and writes down what reached it.
class SenderRecorder : public SenderInboxHandler {
  public:
    // Separate from the inbox's own table of awaited addresses: a test that calls Await or Unawait
    // has to change this set as well, or replies will be queued in one way and judged in another.
    std::set<uint32_t> accepted;
    std::vector<UnitReply> replies;
    int reports = 0;

    void OnReport(ReportPayload, InterfaceIndex) override { ++reports; }
    bool AcceptsSender(Ipv4Address sender) const override {
        return accepted.count(sender.Value()) != 0;
    }
    void OnReply(const UnitReply& reply) override { replies.push_back(reply); }
};

TEST(AwaitedAddresses, HoldsWhatWasInsertedAndNothingElseThroughManyRemovals) {
    // The set is the model the table is checked against after each wave.
    AwaitedAddresses table;
    std::set<uint32_t> held;
    // Insert and erase in waves, far more removals than the table has slots, so it is swept.
    for (uint32_t wave = 0; wave < 8; ++wave) {
        for (uint32_t n = 0; n < AwaitedAddresses::kCapacity; ++n) {
            // Skips a different third of the offsets in each wave, so gaps fall in new places.
            // Successive waves start only 97 addresses apart and overlap, so some inserts may meet
            // an address that is still held, which also has to return true.
            if ((n + wave) % 3 != 0) {
                EXPECT_TRUE(table.Insert(Unit(n + wave * 97)));
                held.insert(Unit(n + wave * 97).Value());
            }
            // Keeps the table about half full, so no insert above can fail for want of room. The
            // lowest address goes first, and that can be the one just inserted.
            if (held.size() > AwaitedAddresses::kCapacity / 2) {
                const uint32_t out = *held.begin();
                table.Erase(Ipv4Address(out));
                held.erase(held.begin());
            }
        }
        ASSERT_EQ(table.Size(), held.size());
        // The second half of this range lies beyond anything inserted so far, so it catches
        // addresses reported as held that never were.
        for (uint32_t n = 0; n < 2 * AwaitedAddresses::kCapacity; ++n) {
            const Ipv4Address a = Unit(n + wave * 97);
            ASSERT_EQ(table.Contains(a), held.count(a.Value()) != 0) << a.ToDotted();
        }
    }
    // The table has plenty of room at this point, so these refusals are due to the addresses
    // themselves.
    EXPECT_FALSE(table.Insert(Ipv4Address()));
    EXPECT_FALSE(table.Insert(Ipv4Address::LimitedBroadcast()));
    EXPECT_FALSE(table.Contains(Ipv4Address::LimitedBroadcast()));
}

TEST(AwaitedAddresses, AFullTableTurnsTheNextAddressAway) {
    AwaitedAddresses table;
    for (uint32_t n = 0; n < AwaitedAddresses::kCapacity; ++n) ASSERT_TRUE(table.Insert(Unit(n)));
    // Inserting a held address succeeds even when the table is full, because it needs no new slot.
    EXPECT_TRUE(table.Insert(Unit(5)));  // already held
    EXPECT_FALSE(table.Insert(Unit(AwaitedAddresses::kCapacity)));
    EXPECT_FALSE(table.Contains(Unit(AwaitedAddresses::kCapacity)));
}

TEST(DispatchFrameForManySenders, ActsOnRepliesFromAcceptedSendersWithTheirAddress) {
    SenderRecorder handler;
    handler.accepted = {Unit(1).Value(), Unit(2).Value()};
    // A refusal still reaches OnReply, only with accepted false. The 0 that marks the Connect
    // reply as refused does not do so for GetStatus, whose frame is built with 0 too and counts as
    // accepted.
    const struct {
        const char* what;
        Ipv4Address from;
        std::vector<uint8_t> frame;
        DispatchOutcome outcome;
        bool accepted;
    } cases[] = {
        {"status from one", Unit(1), StatusReplyFrame(), DispatchOutcome::ActedOn, true},
        {"ack from another", Unit(2), Bytes(BuildFrame(FrameCommand::WriteDelays, 1)),
         DispatchOutcome::ActedOn, true},
        {"refusal", Unit(2), Bytes(BuildFrame(FrameCommand::Connect, 0)), DispatchOutcome::Refused,
         false},
        {"status from a sender not accepted", Unit(3), StatusReplyFrame(),
         DispatchOutcome::NotFromTarget, false},
        {"a report from anyone", Unit(3), ReportFrame(), DispatchOutcome::ActedOn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        handler.replies.clear();
        EXPECT_EQ(DispatchFrame(c.frame, {c.from, kUnitPort}, handler), c.outcome);
        const bool reply =
            c.outcome == DispatchOutcome::ActedOn || c.outcome == DispatchOutcome::Refused;
        // A report also ends as ActedOn but arrives through OnReport, so byte 2, the command
        // letter, is needed to tell it from a reply.
        if (reply && c.frame[2] != static_cast<uint8_t>(FrameCommand::UnitInfoReport)) {
            ASSERT_EQ(handler.replies.size(), 1u);
            EXPECT_EQ(handler.replies[0].sender, c.from);
            EXPECT_EQ(static_cast<uint8_t>(handler.replies[0].letter), c.frame[2]);
            EXPECT_EQ(handler.replies[0].accepted, c.accepted);
        } else {
            EXPECT_TRUE(handler.replies.empty());
        }
    }
    // The count is not cleared between cases: the single report came from Unit(3), which is not an
    // accepted sender.
    EXPECT_EQ(handler.reports, 1);
}

// A storm of reports from units nobody waits on, with one reply from each of 1024 awaited
// units among it, all queued before a drain: every reply is handled, only reports are dropped.
TEST(AwaitedLane, AFloodOfReportsCannotCrowdOutTheAwaitedReplies) {
    SenderRecorder handler;
    LocalInterfaces interfaces;
    Inbox inbox(handler, interfaces);
    const uint32_t awaited = AwaitedAddresses::kCapacity;
    for (uint32_t n = 0; n < awaited; ++n) {
        // Await and the accepted set are both needed: the first gives the sender its lane, the
        // second lets DispatchFrame act on its reply.
        ASSERT_TRUE(inbox.Await(Unit(n)));
        handler.accepted.insert(Unit(n).Value());
    }
    const auto report = ReportFrame();
    const auto status = StatusReplyFrame();
    for (uint32_t n = 0; n < awaited; ++n) {
        for (uint32_t k = 0; k < 8; ++k) {
            // Report senders run from Unit(awaited) to Unit(awaited + 3999), clear of the awaited
            // range. With n = 500 and k = 0 the remainder is 0 again, so senders repeat.
            inbox.OnDatagram(report, {Unit(awaited + (n * 8 + k) % 4000), kUnitPort},
                             kAnyInterface);
        }
        inbox.OnDatagram(status, {Unit(n), kUnitPort}, kAnyInterface);
    }
    // Repeated until nothing is handled, so the test does not depend on one call emptying both
    // lanes.
    while (inbox.Drain() != 0) {
    }
    EXPECT_EQ(handler.replies.size(), awaited);
    std::set<uint32_t> answered;
    for (const auto& r : handler.replies) answered.insert(r.sender.Value());
    // Counting distinct senders rules out one unit's reply being handled twice while another's is
    // lost.
    EXPECT_EQ(answered.size(), awaited);
    const InboxCounts counts = inbox.Counts();
    EXPECT_EQ(counts.targetLaneFull, 0u);
    // Nothing is drained while queueing, so the other lane keeps its first kCapacity reports and
    // drops the rest of the eight per awaited unit.
    EXPECT_EQ(counts.otherLaneFull, awaited * 8 - DatagramQueue::kCapacity);
    EXPECT_EQ(counts.targetReplies, awaited);
    // An address no longer awaited shares the other lane again, and its replies are not taken.
    inbox.Unawait(Unit(0));
    handler.accepted.erase(Unit(0).Value());
    EXPECT_FALSE(inbox.IsAwaited(Unit(0)));
    inbox.OnDatagram(status, {Unit(0), kUnitPort}, kAnyInterface);
    inbox.Drain();
    EXPECT_EQ(handler.replies.size(), awaited);
    // Exactly one, since the flood added none: reports are acted on whoever sends them.
    EXPECT_EQ(inbox.Counts().Outcome(DispatchOutcome::NotFromTarget), 1u);
}

}  // namespace
