// The engine on one thread, without sockets: a fake transport takes what it sends, the test
// plays the units and moves a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "FakeTransport.h"
#include "WireFrames.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/UnitTiming.h"

namespace protocol = quarventa::protocol;
namespace fake = quarventa::testing;
using namespace quarventa::engine;
using namespace std::chrono_literals;
using fake::AckFrame;
using fake::NamesFrame;
using fake::StatusFrame;
using fake::UnitState;
using protocol::FrameCommand;
using protocol::Ipv4Address;

namespace {

const Ipv4Address kOwn = Ipv4Address::FromOctets(10, 0, 0, 1);
const Ipv4Address kA = Ipv4Address::FromOctets(10, 0, 0, 7);
const Ipv4Address kB = Ipv4Address::FromOctets(10, 0, 0, 8);
const Ipv4Address kC = Ipv4Address::FromOctets(10, 0, 0, 9);

// Nothing here happens by itself: a reply comes in through Answer, and time passes only through
// Advance. Results and events gather in the order the engine reports them, so a test can compare
// whole sequences.
struct EngineFixture : ::testing::Test {
    EngineFixture() {
        interfaces.AddOwn(kOwn);
        interfaces.AddNetwork(kOwn, Ipv4Address::FromOctets(255, 255, 255, 0));
        transport.Start(protocol::kUnitPort, engine.Inbox());
        engine.SetEventHandler([this](const Event& e) { events.push_back(e); });
    }

    // One collector can serve several requests at once. The results then stand in the order of
    // completion, not of asking.
    Completion Collect() {
        return [this](const RequestResult& r) { results.push_back(r); };
    }
    // As the unit at the address would answer; the drain runs at once, as the CLI's does.
    void Answer(Ipv4Address from, const std::vector<uint8_t>& frame) {
        transport.Deliver(frame, from);
        engine.Drain();
    }
    // Runs everything that falls due up to the clock's time plus by, each at its moment.
    void Advance(std::chrono::steady_clock::duration by) {
        // Fixed before the loop, as the clock moves inside it.
        const Clock::TimePoint until = clock.Now() + by;
        // The next moment is asked for again after each run, because a run can set a new one, such
        // as the end of the next try.
        for (auto due = engine.NextDue(); due && *due <= until; due = engine.NextDue()) {
            // Something already overdue runs at the present time; the clock must not go back.
            clock.Set(std::max(*due, clock.Now()));
            engine.RunDue();
        }
        // Reaches the full span even when nothing was due in it. Advance(0ms) therefore just runs
        // what is due now.
        clock.Set(until);
    }
    // The letters sent to one address, in order.
    std::string SentTo(Ipv4Address to) const {
        std::string letters;
        for (const auto& s : transport.sent) {
            if (s.to.address == to) letters += s.Letter();
        }
        return letters;
    }
    std::string AllSent() const {
        std::string letters;
        for (const auto& s : transport.sent) letters += s.Letter();
        return letters;
    }

    fake::FakeTransport transport;
    protocol::LocalInterfaces interfaces;
    ManualClock clock;
    // Declared after the transport, interfaces and clock it is given, since members are built in
    // this order and destroyed in reverse.
    Engine engine{transport, interfaces, clock, UnitRegistry::kServerCapacity};
    std::vector<RequestResult> results;
    std::vector<Event> events;
};

TEST_F(EngineFixture, TwoUnitsRunSideBySideWhileOneUnitsRequestsWaitTheirTurn) {
    const RequestId statusA = engine.ReadStatus(kA, Collect());
    const RequestId namesA = engine.ReadNames(kA, Collect());
    const RequestId statusB = engine.ReadStatus(kB, Collect());
    // A's names wait for A's status; B's goes out at once.
    EXPECT_EQ(AllSent(), "HH");
    EXPECT_EQ(SentTo(kA), "H");
    EXPECT_EQ(SentTo(kB), "H");

    UnitState b;
    // The highest bit is channel 1 and the lowest channel 8, so 0x80 turns on channel 1 alone.
    b.channelBits = 0x80;
    Answer(kB, StatusFrame(b));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].id, statusB);
    EXPECT_EQ(results[0].unit, kB);
    ASSERT_TRUE(results[0].status);
    EXPECT_TRUE(results[0].status->status.IsChannelOn(1));
    // B's answer must not release the request that waits behind A's status.
    EXPECT_EQ(SentTo(kA), "H");

    Answer(kA, StatusFrame({}));
    // The status reply frees A's turn, and the names request goes out in the same drain.
    EXPECT_EQ(SentTo(kA), "HL");
    Answer(kA, NamesFrame(protocol::ChannelNames::Defaults()));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].id, statusA);
    EXPECT_EQ(results[2].id, namesA);
    EXPECT_EQ(results[2].kind, RequestKind::ReadNames);
    ASSERT_TRUE(results[2].names);
    for (const auto& r : results) EXPECT_EQ(r.outcome, Outcome::Done);
}

// Each case delivers one wrong reply while A's status is open, then the right one, which must
// still be accepted as the answer to the first try.
TEST_F(EngineFixture, OnlyItsUnitsReplyOfItsLetterAnswersARequest) {
    const struct {
        const char* what;
        Ipv4Address from;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"the status of another unit that is waited on", kB, StatusFrame({})},
        {"the status of a unit nobody waits on", kC, StatusFrame({})},
        {"its own names reply", kA, NamesFrame(protocol::ChannelNames::Defaults())},
        {"its own acknowledgement of delays", kA, AckFrame(FrameCommand::WriteDelays)},
        {"its own connect acknowledgement", kA, AckFrame(FrameCommand::Connect)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine for each case, so no open request or count carries over from the one
        // before.
        fake::FakeTransport t;
        ManualClock k;
        Engine e(t, interfaces, k);
        t.Start(protocol::kUnitPort, e.Inbox());
        std::vector<RequestResult> done;
        e.ReadStatus(kA, [&](const RequestResult& r) { done.push_back(r); });
        // Puts B among the awaited units too, so in the first case the address alone does not rule
        // the frame out.
        e.Connect(kB, [&](const RequestResult& r) { done.push_back(r); });
        t.Deliver(c.frame, c.from);
        e.Drain();
        // The clock has not moved, so this runs no retry; it only gives a wrongly completed
        // request the chance to report.
        e.RunDue();
        EXPECT_TRUE(std::none_of(done.begin(), done.end(),
                                 [](const RequestResult& r) { return r.unit == kA; }));
        // Its own status still does.
        t.Deliver(StatusFrame({}), kA);
        e.Drain();
        // Just one result also means that B's connect is still open: a status does not answer it.
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].unit, kA);
        EXPECT_EQ(done[0].outcome, Outcome::Done);
        EXPECT_EQ(done[0].tries, 1);
    }
}

// The time until a request counts as silent is the policy's tries times its wait: three of 300 ms
// make 900 ms, two of 100 ms make 200 ms. For a switch or written names the tries are spent on the
// read-back, and the write itself goes out once.
TEST_F(EngineFixture, SilentAfterThePolicysTriesWithExactFrames) {
    const struct {
        const char* what;
        RequestKind kind;
        RetryPolicy policy;
        const char* sent;
        std::chrono::milliseconds silentAfter;
    } cases[] = {
        {"connect", RequestKind::Connect, {3, 300ms}, "AAA", 900ms},
        {"names", RequestKind::ReadNames, {3, 300ms}, "LLL", 900ms},
        {"status, two short tries", RequestKind::ReadStatus, {2, 100ms}, "HH", 200ms},
        {"delays", RequestKind::WriteDelays, {3, 300ms}, "III", 900ms},
        {"power-up outputs", RequestKind::WritePowerUpOutputs, {3, 300ms}, "JJJ", 900ms},
        // No reply to these: the read-back is what goes unanswered.
        {"switch", RequestKind::Switch, {3, 300ms}, "EHHH", 900ms},
        {"names written", RequestKind::WriteNames, {3, 300ms}, "KLLL", 900ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeTransport t;
        ManualClock k;
        Engine e(t, interfaces, k);
        t.Start(protocol::kUnitPort, e.Inbox());
        std::vector<RequestResult> done;
        Request request;
        request.kind = c.kind;
        request.policy = c.policy;
        // A channel out of range would end as NotSent, so a valid one is set for all kinds.
        request.channel = 2;
        request.on = true;
        e.Submit(kA, request, [&](const RequestResult& r) { done.push_back(r); });
        const Clock::TimePoint start = k.Now();
        // The limit of 10 s on the manual clock makes a request that never ends fail the test
        // instead of looping for ever.
        while (done.empty() && k.Now() < start + 10s) {
            ASSERT_TRUE(e.NextDue());
            // Jumps straight to each due moment, so the time taken comes out exact and can be
            // compared for equality.
            k.Set(*e.NextDue());
            e.RunDue();
        }
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].outcome, Outcome::Silent);
        EXPECT_EQ(done[0].tries, c.policy.tries);
        EXPECT_EQ(k.Now() - start, c.silentAfter);
        std::string letters;
        for (const auto& s : t.sent) {
            EXPECT_EQ(s.to, (protocol::Endpoint{kA, protocol::kUnitPort}));
            letters += s.Letter();
        }
        EXPECT_EQ(letters, c.sent);
        // A finished request must leave no timer behind.
        EXPECT_FALSE(e.NextDue());
    }
}

// The acknowledgement alone does not finish a write: the status read after it has to show the new
// delays. If the first read does not, one more follows after the time to act, and then the outcome
// stands without the write being repeated. A refusal ends at once, with no read.
TEST_F(EngineFixture, AcknowledgedWritesAreConfirmedByTheStatus) {
    protocol::DelayEntries delays{};
    delays[0].seconds = 5;
    UnitState shows;
    shows.settings.delays = delays;
    struct Case {
        const char* what;
        std::vector<uint8_t> ack;
        std::vector<std::vector<uint8_t>> statuses;  // each read-back's answer
        Outcome outcome;
        const char* sent;
    };
    const Case cases[] = {
        {"accepted and shown",
         AckFrame(FrameCommand::WriteDelays),
         {StatusFrame(shows)},
         Outcome::Done,
         "IH"},
        {"refused", AckFrame(FrameCommand::WriteDelays, 0), {}, Outcome::Refused, "I"},
        {"accepted, shown only once it had time to act",
         AckFrame(FrameCommand::WriteDelays),
         {StatusFrame({}), StatusFrame(shows)},
         Outcome::Done,
         "IHH"},
        {"accepted but never shown",
         AckFrame(FrameCommand::WriteDelays),
         {StatusFrame({}), StatusFrame({})},
         Outcome::NotShown,
         "IHH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine and its clock run on from case to case, so the records are emptied and the
        // start is taken anew.
        results.clear();
        transport.sent.clear();
        engine.WriteDelays(kA, delays, Collect());
        const Clock::TimePoint start = clock.Now();
        Answer(kA, c.ack);
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            // The read-back goes out with the acknowledgement; the second read when it is due.
            if (i > 0) Advance(*engine.NextDue() - clock.Now());
            Answer(kA, c.statuses[i]);
        }
        // Moves no time, but lets a result that is due now come out before the count.
        Advance(0ms);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, c.outcome);
        EXPECT_EQ(SentTo(kA), c.sent);
        if (c.statuses.size() == 2) {
            // The second read went out once the unit had its time to act.
            EXPECT_EQ(clock.Now() - start, kTimeToAct);
        }
    }
}

// Checks that a first read showing the old state is not taken as a failure: the unit is read again
// before any second switch.
TEST_F(EngineFixture, ALaggingUnitGetsItsTimeToActAndTheSwitchGoesOnce) {
    engine.Switch(kA, 3, true, Collect());
    EXPECT_EQ(SentTo(kA), "EH");
    // The unit answers the read-back at once with the state before; it switches 40 ms later.
    Answer(kA, StatusFrame({}));
    Advance(40ms);
    UnitState on;
    on.channelBits = 0x20;  // channel 3
    // 40 ms have passed, so this stops one millisecond short of the time to act, where nothing
    // more may have been sent. The next millisecond brings the second read.
    Advance(kTimeToAct - 40ms - 1ms);
    EXPECT_EQ(SentTo(kA), "EH");
    Advance(1ms);
    EXPECT_EQ(SentTo(kA), "EHH");
    Answer(kA, StatusFrame(on));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::Done);
    // Both reads belong to the first try, so the switch was not sent again.
    EXPECT_EQ(results[0].tries, 1);
    ASSERT_TRUE(results[0].status);
    EXPECT_TRUE(results[0].status->status.IsChannelOn(3));
}

TEST_F(EngineFixture, AUnitThatNeverSwitchesIsAskedThePolicysTimes) {
    engine.Switch(kA, 3, true, Collect());
    // The unit answers every status request at once, always with channel 3 off.
    size_t answered = 0;
    // Each status request is answered once, by comparing the answers given with the H letters
    // sent. When none is open, the clock jumps to the next due moment.
    while (results.empty()) {
        const std::string sent = SentTo(kA);
        if (answered < static_cast<size_t>(std::count(sent.begin(), sent.end(), 'H'))) {
            ++answered;
            Answer(kA, StatusFrame({}));
        } else {
            // Without a due moment the loop could not go on, so this fails here instead of reading
            // an empty value.
            ASSERT_TRUE(engine.NextDue());
            Advance(*engine.NextDue() - clock.Now());
        }
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::NotShown);
    EXPECT_EQ(results[0].tries, 3);
    // Three tries, each a switch with two reads. Unlike the acknowledged delays, the switch itself
    // is sent again when the status does not show it.
    EXPECT_EQ(SentTo(kA), "EHHEHHEHH");
}

TEST_F(EngineFixture, NamesWrittenAreConfirmedByReadingThemBack) {
    protocol::ChannelNames names = protocol::ChannelNames::Defaults();
    // One byte apart from the defaults, so a reply with the defaults counts as the names before
    // the write.
    names.bytes[0] = 'X';
    engine.WriteNames(kA, names, Collect());
    EXPECT_EQ(SentTo(kA), "KL");
    Answer(kA, NamesFrame(protocol::ChannelNames::Defaults()));
    Advance(kTimeToAct);
    // The names are read a second time after the time to act; the write is not repeated.
    EXPECT_EQ(SentTo(kA), "KLL");
    Answer(kA, NamesFrame(names));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::Done);
    ASSERT_TRUE(results[0].names);
    EXPECT_EQ(*results[0].names, names);
}

TEST_F(EngineFixture, NothingGoesToAnAddressThatIsNotOneUnits) {
    // No address at all, broadcast to everyone, broadcast of the registered network, and a
    // multicast group.
    for (const Ipv4Address to :
         {Ipv4Address(), Ipv4Address::LimitedBroadcast(), Ipv4Address::FromOctets(10, 0, 0, 255),
          Ipv4Address::FromOctets(239, 1, 2, 3)}) {
        SCOPED_TRACE(to.ToDotted());
        results.clear();
        engine.Switch(to, 1, true, Collect());
        EXPECT_FALSE(engine.Watch(to));
        // A completion run inside the call would come before the caller has the request's id.
        EXPECT_TRUE(results.empty());  // never from inside the call
        Advance(2s);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, Outcome::NotSent);
    }
    // The unit is a proper one here, but channels go from 1 to 8.
    engine.Switch(kA, 9, true, Collect());
    Advance(0ms);
    EXPECT_EQ(results.back().outcome, Outcome::NotSent);
    // Covers all the cases above, as the record of what was sent is not emptied between them.
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(EngineFixture, AWatchedUnitIsPolledEveryPeriodOnlyWhileWatched) {
    Advance(1s);
    EXPECT_EQ(AllSent(), "");  // nobody watches
    ASSERT_TRUE(engine.Watch(kA));
    // Watches are counted, so two watchers need two calls of Unwatch, yet they share one poll per
    // period.
    ASSERT_TRUE(engine.Watch(kA));
    EXPECT_EQ(engine.Watchers(kA), 2);
    const Clock::TimePoint start = clock.Now();
    std::vector<Clock::TimePoint> polls;
    for (int i = 0; i < 4; ++i) {
        const size_t before = transport.sent.size();
        // Each step goes to the next due moment and expects one frame there. The answer that
        // follows keeps the poll from being tried again, which would disturb the count.
        Advance(*engine.NextDue() - clock.Now());
        ASSERT_EQ(transport.sent.size(), before + 1);
        polls.push_back(clock.Now());
        Answer(kA, StatusFrame({}));
    }
    for (size_t i = 0; i < polls.size(); ++i) {
        // The first poll goes out at the moment of watching, the others one, two and three periods
        // later.
        EXPECT_EQ(polls[i] - start, kPollPeriod * static_cast<int>(i));
    }
    engine.Unwatch(kA);
    Advance(kPollPeriod);
    EXPECT_EQ(SentTo(kA), "HHHHH");  // one watcher is left
    // The fifth poll is still unanswered. Dropping the last watcher drops it as well, so no
    // further try goes out and nothing stays due.
    engine.Unwatch(kA);
    EXPECT_EQ(engine.Watchers(kA), 0);
    Advance(3s);
    EXPECT_EQ(SentTo(kA), "HHHHH");
    EXPECT_FALSE(engine.NextDue());
    // Its replies are no longer acted on: nothing waits for them.
    const auto counts = engine.Inbox().Counts();
    Answer(kA, StatusFrame({}));
    EXPECT_EQ(engine.Inbox().Counts().Outcome(protocol::DispatchOutcome::NotFromTarget),
              counts.Outcome(protocol::DispatchOutcome::NotFromTarget) + 1);
}

// Plays one unit's life from first report to loss and compares the complete list of events, so an
// extra event fails the test as much as one left out.
TEST_F(EngineFixture, EventsCarryConsecutiveSequenceNumbers) {
    const protocol::UnitInfo unit = fake::UnitRecord(1, kA);
    Answer(kA, fake::ReportFrame(unit));  // heard
    Answer(kA, fake::ReportFrame(unit));  // only refreshed: no event
    ASSERT_TRUE(engine.Watch(kA));
    Advance(0ms);
    Answer(kA, StatusFrame({}));  // the first reading: channels, delays, power-up
    UnitState on;
    on.channelBits = 0x01;
    Advance(kPollPeriod);
    Answer(kA, StatusFrame(on));  // channels
    Advance(kPollPeriod);
    Answer(kA, StatusFrame(on));  // nothing new
    // Three polls unanswered, the third counted when the next is due: silent (stale on the way).
    Advance(kPollPeriod * 4);
    // The channels are as they were before the silence, so this brings UnitAnswering and
    // StatusChanged but no ChannelsChanged.
    Answer(kA, StatusFrame(on));  // answering
    // Ended before the move, or the watch would follow the unit and its unanswered polls would add
    // events during the long wait.
    engine.Unwatch(kA);
    protocol::UnitInfo moved = unit;
    // The same record under another address, reported from there, is what the engine takes for a
    // move.
    moved.ipAddress = kB.Value();
    Answer(kB, fake::ReportFrame(moved));  // moved
    Advance(kLostAfter + 1ms);             // stale, then lost

    const std::vector<EventKind> expected = {
        EventKind::UnitHeard,       EventKind::StatusChanged,  EventKind::ChannelsChanged,
        EventKind::DelaysChanged,   EventKind::PowerUpChanged, EventKind::StatusChanged,
        EventKind::ChannelsChanged, EventKind::UnitStale,      EventKind::UnitSilent,
        EventKind::UnitAnswering,   EventKind::StatusChanged,  EventKind::UnitMoved,
        EventKind::UnitStale,       EventKind::UnitLost,
    };
    std::vector<EventKind> kinds;
    for (size_t i = 0; i < events.size(); ++i) {
        kinds.push_back(events[i].kind);
        // Numbers start at 1 and have no gaps, so the last one equals the count of events.
        EXPECT_EQ(events[i].sequence, i + 1);
    }
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(engine.LastSequence(), events.size());
    // The twelfth event is the move: it carries the new address, and the old one as previous.
    const Event& move = events[11];
    EXPECT_EQ(move.address, kB);
    EXPECT_EQ(move.previous, kA);
    EXPECT_EQ(events.back().address, kB);
}

TEST_F(EngineFixture, AWatchFollowsItsUnitToANewAddress) {
    const protocol::UnitInfo unit = fake::UnitRecord(1, kA);
    Answer(kA, fake::ReportFrame(unit));
    ASSERT_TRUE(engine.Watch(kA));
    Advance(0ms);
    protocol::UnitInfo moved = unit;
    moved.ipAddress = kB.Value();
    Answer(kB, fake::ReportFrame(moved));
    // The count moves with the unit: the watch was asked for at A's address and is now held under
    // B's.
    EXPECT_EQ(engine.Watchers(kA), 0);
    EXPECT_EQ(engine.Watchers(kB), 1);
    EXPECT_TRUE(engine.Inbox().IsAwaited(kB));
    EXPECT_FALSE(engine.Inbox().IsAwaited(kA));
    Advance(kPollPeriod);
    // The poll sent before the move was never answered, yet it is not tried again at the old
    // address.
    EXPECT_EQ(SentTo(kA), "H");
    EXPECT_EQ(SentTo(kB), "H");
}

TEST_F(EngineFixture, ACompletionMayMakeTheNextRequest) {
    // The completion asks the same unit again while the engine is still handling the reply. The
    // connect must be done with by then, or the names would wait behind it.
    engine.Connect(kA, [&](const RequestResult& r) {
        results.push_back(r);
        engine.ReadNames(kA, Collect());
    });
    Answer(kA, AckFrame(FrameCommand::Connect));
    // The names request went out within the same Answer, with no time passing.
    EXPECT_EQ(SentTo(kA), "AL");
    Answer(kA, NamesFrame(protocol::ChannelNames::Defaults()));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].kind, RequestKind::ReadNames);
    EXPECT_EQ(results[1].outcome, Outcome::Done);
    // With both requests finished nothing waits for the unit, so its address is no longer awaited.
    EXPECT_FALSE(engine.Inbox().IsAwaited(kA));
}

}  // namespace
