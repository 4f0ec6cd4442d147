// The inbox's counts, driven through its port test, its queue lanes and the dispatcher: one
// datagram of each kind, and the counts it moves.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/FrameHeader.h"
#include "protocol/FrameHistory.h"
#include "protocol/Inbox.h"
#include "protocol/Requests.h"

using namespace quarventa::protocol;

namespace {

// Takes the reply effects and does nothing with them; the counts are the inbox's.
class IdleHandler : public InboxHandler {
  public:
    void OnActivity() override {}
    void UpdateFromReport(const UnitInfo&, InterfaceIndex) override {}
    void OnConnectAck(Ipv4Address) override {}
    void OnStatusReply(StatusPayload) override {}
    void OnNamesReply(NamesPayload) override {}
    void OnSubmitAck() override {}
};

// The inbox tests register kOwn as this machine's address and kTarget as the inbox's target.
// kOther is neither, and so plays another unit.
const Ipv4Address kOwn = Ipv4Address::FromOctets(10, 0, 0, 1);
const Ipv4Address kTarget = Ipv4Address::FromOctets(10, 0, 0, 7);
const Ipv4Address kOther = Ipv4Address::FromOctets(10, 0, 0, 8);

// A frame of the letter whose header announces `announced` payload bytes, with `held` of them.
std::vector<uint8_t> Frame(char letter, uint16_t argument, uint16_t announced, size_t held) {
    FrameHeader h;
    h.command = static_cast<uint8_t>(letter);
    h.argument = argument;
    h.payloadLength = announced;
    // The size follows `held`, not `announced`: Frame('H', 0, 76, 40) gives 13 + 40 = 53 bytes
    // under a header that promises 76 bytes of payload.
    std::vector<uint8_t> d(kHeaderSize + held, 0);
    h.Encode(d.data());
    return d;
}
// A well-formed frame, which holds exactly the payload it announces.
std::vector<uint8_t> Frame(char letter, uint16_t argument, uint16_t payload) {
    return Frame(letter, argument, payload, payload);
}
// Cutting to 8 bytes breaks the 13-byte header but keeps the letter at byte 2, which is why that
// case still expects a count for its letter.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}
std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Every count by name; letters only where they are not zero.
std::map<std::string, uint64_t> Named(const InboxCounts& c) {
    // The names must stand in the order of the DispatchOutcome values, since the loop below uses
    // one index for both arrays. The static_assert catches a missing or extra name, but not two
    // that are swapped.
    static const char* const kOutcomes[] = {"actedOn",       "noMagic",       "shortHeader",
                                            "shortPayload",  "wrongLength",   "refused",
                                            "wrongArgument", "notFromTarget", "letterNotTaken"};
    static_assert(std::size(kOutcomes) == kDispatchOutcomeCount);
    // lastStatus is a time, not a count. It is reduced to 0 or 1 here, so the first status shows
    // as a move of one like the rest; a later status would not show at all.
    std::map<std::string, uint64_t> named = {
        {"received", c.received},
        {"wrongPort", c.wrongPort},
        {"targetLaneFull", c.targetLaneFull},
        {"otherLaneFull", c.otherLaneFull},
        {"ownBroadcasts", c.ownBroadcasts},
        {"targetReplies", c.targetReplies},
        {"lastStatus", c.lastStatus.time_since_epoch().count() != 0 ? 1u : 0u},
    };
    for (size_t i = 0; i < kDispatchOutcomeCount; ++i) named[kOutcomes[i]] = c.outcomes[i];
    for (size_t letter = 0; letter < 256; ++letter) {
        if (c.byLetter[letter] != 0) {
            named["letter " + std::string(1, static_cast<char>(letter))] = c.byLetter[letter];
        }
    }
    return named;
}

// The names whose counts moved, each of which must have moved by one.
std::set<std::string> Moved(const InboxCounts& before, const InboxCounts& after) {
    const auto b = Named(before);
    std::set<std::string> moved;
    // A letter missing from the earlier snapshot counts as 0, so its first datagram reads as a
    // move from 0 to 1.
    for (const auto& [name, value] : Named(after)) {
        const uint64_t was = b.count(name) ? b.at(name) : 0;
        if (value != was) {
            // A count that jumped by more than one fails here and is still listed among the moved
            // names.
            EXPECT_EQ(value, was + 1) << name;
            moved.insert(name);
        }
    }
    return moved;
}

TEST(TrafficCounts, EachKindOfDatagramMovesItsOwnCounts) {
    const Endpoint target{kTarget, kUnitPort};
    const Endpoint other{kOther, kUnitPort};
    // The rows show how far a datagram gets. One from a wrong port, from our own address or for a
    // full lane moves no letter and no outcome. The rest move one outcome, and a letter only if
    // the magic and a third byte are there. For the acks, argument 0 is a refusal, 1 is accepted
    // and 2 is a wrong argument. Of the target's datagrams, only those acted on count as
    // targetReplies.
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Endpoint from;
        size_t queuedBefore;  // as many of the same waiting undrained, to fill a lane
        // The complete set: a count that moves without being named here fails the case as well.
        std::set<std::string> moved;
    } cases[] = {
        // clang-format off
        {"the target's status", Frame('H', 0, 76), target, 0,
         {"received", "letter H", "actedOn", "targetReplies", "lastStatus"}},
        {"the target's report", Frame('0', 0, 100), target, 0,
         {"received", "letter 0", "actedOn", "targetReplies"}},
        {"another unit's report", Frame('0', 0, 100), other, 0,
         {"received", "letter 0", "actedOn"}},
        {"another unit's status", Frame('H', 0, 76), other, 0,
         {"received", "letter H", "notFromTarget"}},
        {"another unit's connect ack", Frame('A', 1, 0), other, 0,
         {"received", "letter A", "notFromTarget"}},
        {"the target refusing", Frame('A', 0, 0), target, 0,
         {"received", "letter A", "refused"}},
        {"the target refusing a submit", Frame('I', 0, 0), target, 0,
         {"received", "letter I", "refused"}},
        {"an ack of argument 2", Frame('J', 2, 0), target, 0,
         {"received", "letter J", "wrongArgument"}},
        {"a status of the wrong length", Frame('H', 0, 56), target, 0,
         {"received", "letter H", "wrongLength"}},
        {"a status cut short", Frame('H', 0, 76, 40), target, 0,
         {"received", "letter H", "shortPayload"}},
        {"a header cut short", Cut(Frame('A', 1, 0), 8), target, 0,
         {"received", "letter A", "shortHeader"}},
        {"the magic alone", {0x5A, 0x5A}, target, 0,
         {"received", "shortHeader"}},
        {"a reply of a letter taken from no unit", Frame('E', 1, 0), target, 0,
         {"received", "letter E", "letterNotTaken"}},
        {"another controller's discovery text", Bytes(kDiscoveryRequest), other, 0,
         {"received", "noMagic"}},
        {"one byte of junk", {0x5A}, other, 0,
         {"received", "noMagic"}},
        {"our own broadcast back", Bytes(kDiscoveryRequest), {kOwn, kUnitPort}, 0,
         {"received", "ownBroadcasts"}},
        {"from another port", Frame('H', 0, 76), {kTarget, kUnitPort + 1}, 0,
         {"received", "wrongPort"}},
        {"the target's lane full", Frame('H', 0, 76), target, DatagramQueue::kTargetCapacity,
         {"received", "targetLaneFull"}},
        {"the others' lane full", Frame('0', 0, 100), other, DatagramQueue::kCapacity,
         {"received", "otherLaneFull"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an inbox of its own, so nothing queued or counted by one row reaches the
        // next.
        IdleHandler handler;
        LocalInterfaces interfaces;
        interfaces.AddOwn(kOwn);
        Inbox inbox(handler, interfaces);
        // Set before the first datagram, because the lane is chosen on arrival: the full-lane rows
        // see their count move without a drain.
        inbox.SetTarget(kTarget);
        // Queues exactly a lane's capacity, so the datagram sent after the snapshot is the first
        // that finds no room.
        for (size_t i = 0; i < c.queuedBefore; ++i)
            inbox.OnDatagram(c.bytes, c.from, kAnyInterface);
        // Taken after the filling, so the datagrams that fill the lane do not appear in the
        // difference.
        const InboxCounts before = inbox.Counts();
        inbox.OnDatagram(c.bytes, c.from, kAnyInterface);
        // A lane that was full keeps what it held; draining it would count those too.
        if (c.queuedBefore == 0) inbox.Drain();
        EXPECT_EQ(Moved(before, inbox.Counts()), c.moved);
    }
}

// Records what the inbox hands on, with the outcome.
class RecordingObserver : public InboxObserver {
  public:
    void OnReceived(const DatagramQueue::Datagram& d, DispatchOutcome outcome) override {
        // Only the first d.length bytes belong to the datagram. They are copied so that the test
        // can compare them after Drain has returned.
        seen.push_back({std::vector<uint8_t>(d.data.begin(), d.data.begin() + d.length), outcome});
        arrivals.push_back(d.arrival);
    }
    std::vector<std::pair<std::vector<uint8_t>, DispatchOutcome>> seen;
    // Runs in step with `seen`: the same index is the same datagram.
    std::vector<InterfaceIndex> arrivals;
};

// Four datagrams go in and two come out. Our own broadcast and the one from a wrong port never
// reach the observer, while a refusal does, since it was dispatched and has an outcome.
TEST(TrafficCounts, TheObserverSeesEachDispatchedDatagramWithItsOutcomeAndNotOurOwn) {
    IdleHandler handler;
    LocalInterfaces interfaces;
    interfaces.AddOwn(kOwn);
    Inbox inbox(handler, interfaces);
    RecordingObserver observer;
    inbox.SetObserver(&observer);
    inbox.SetTarget(kTarget);
    const auto status = Frame('H', 0, 76);
    const auto refusal = Frame('A', 0, 0);
    // The last argument is the arrival interface. The two datagrams that get through use 3 and 4,
    // so a mix-up between them would show in `arrivals`.
    inbox.OnDatagram(status, {kTarget, kUnitPort}, 3);
    inbox.OnDatagram(refusal, {kTarget, kUnitPort}, 4);
    inbox.OnDatagram(Bytes(kDiscoveryRequest), {kOwn, kUnitPort}, 3);
    inbox.OnDatagram(status, {kTarget, kUnitPort + 1}, 3);
    inbox.Drain();
    // Stops the test on a wrong count, as the lines below index both entries.
    ASSERT_EQ(observer.seen.size(), 2u);
    EXPECT_EQ(observer.seen[0].first, status);
    EXPECT_EQ(observer.seen[0].second, DispatchOutcome::ActedOn);
    EXPECT_EQ(observer.seen[1].first, refusal);
    EXPECT_EQ(observer.seen[1].second, DispatchOutcome::Refused);
    EXPECT_EQ(observer.arrivals, (std::vector<InterfaceIndex>{3, 4}));
}

TEST(FrameHistory, KeepsTheLastEntriesInOrderAndALongDatagramCut) {
    FrameHistory history;
    // Enough to overrun the history twice with 50 to spare. What must remain are the numbers total
    // - kCapacity to total - 1.
    const auto total = FrameHistory::kCapacity * 2 + 50;
    for (uint32_t n = 0; n < total; ++n) {
        // Everything in an entry follows from n, so At(n) can be checked against n alone: the peer
        // address is n, odd numbers go out, and the bytes are n's low byte, so 256 is stored as 0.
        // Only the last datagram is long.
        std::vector<uint8_t> bytes(n == total - 1 ? 1000 : 13, static_cast<uint8_t>(n));
        history.Record({}, n % 2 ? FrameHistory::Direction::Out : FrameHistory::Direction::In,
                       {Ipv4Address(n), kUnitPort}, bytes);
    }
    EXPECT_EQ(history.Total(), total);
    // Entries keep the number they were recorded under. The one just before the kept range and the
    // one just past the newest both give null.
    EXPECT_EQ(history.At(total - FrameHistory::kCapacity - 1), nullptr);
    EXPECT_EQ(history.At(total), nullptr);
    for (uint64_t n = total - FrameHistory::kCapacity; n < total; ++n) {
        const FrameHistory::Entry* entry = history.At(n);
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_EQ(entry->peer.address.Value(), n);
        EXPECT_EQ(entry->direction,
                  n % 2 ? FrameHistory::Direction::Out : FrameHistory::Direction::In);
        EXPECT_EQ(entry->Stored()[0], static_cast<uint8_t>(n));
    }
    const FrameHistory::Entry* last = history.At(total - 1);
    // The entry keeps the datagram's real length beside the shortened bytes, so a reader can tell
    // that it was cut.
    EXPECT_EQ(last->length, 1000u);
    EXPECT_EQ(last->Stored().size(), FrameHistory::kStoredBytes);
}

}  // namespace
