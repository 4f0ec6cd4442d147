// Jobs on the engine, on one thread and a manual clock: what the engine sends goes to the
// simulator's units (their own logic, lag and silence included), and their replies come straight
// back. What that leaves out of a real network: sockets, the receiving thread and any time on
// the wire (a reply arrives at the moment its request went out).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "FakeTransport.h"
#include "UnitSimulator.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/JobRunner.h"
#include "engine/UnitTiming.h"

namespace protocol = quarventa::protocol;
namespace fake = quarventa::testing;
namespace unitsim = quarventa::unitsim;
using namespace quarventa::engine;
using namespace std::chrono_literals;
using protocol::Ipv4Address;
using std::chrono::milliseconds;

namespace {

const Ipv4Address kOwn = Ipv4Address::FromOctets(10, 0, 0, 1);
const Ipv4Address kA = Ipv4Address::FromOctets(10, 0, 0, 7);
const Ipv4Address kB = Ipv4Address::FromOctets(10, 0, 0, 8);
constexpr uint32_t kMask = 0xFFFFFF00;

// A switch the engine sent: when, to whom, which channel and state.
struct Switched {
    Clock::TimePoint at;
    Ipv4Address to;
    int channel = 0;
    bool on = false;
};

uint8_t ChannelBits(const std::vector<int>& on) {
    protocol::UnitStatus status;
    for (const int channel : on) status.SetChannel(channel, true);
    return status.channelBits;
}

struct JobFixture : ::testing::Test {
    JobFixture() {
        interfaces.AddOwn(kOwn);
        interfaces.AddNetwork(kOwn, Ipv4Address(kMask));
        transport.Start(protocol::kUnitPort, engine.Inbox());
        engine.SetEventHandler([this](const Event& e) { events.push_back(e); });
        for (unitsim::SimUnit& unit : simulator.Units()) {
            unit.status.channelBits = 0;
            for (auto& delay : unit.settings.delays) delay.seconds = 0;
        }
    }

    unitsim::SimUnit& Unit(Ipv4Address address = kA) { return *simulator.Find(address.ToDotted()); }
    void SetDelays(const std::vector<int32_t>& seconds) {
        for (size_t i = 0; i < seconds.size(); ++i) Unit().settings.delays[i].seconds = seconds[i];
    }

    // Each datagram sent since goes to its unit, and the reply back to the engine, drained at
    // once as the command-line tool drains.
    void Pump() {
        while (m_pumped < transport.sent.size()) {
            const fake::FakeTransport::Sent sent = transport.sent[m_pumped++];
            if (sent.Letter() == 'E') {
                switches.push_back(
                    {clock.Now(), sent.to.address, sent.bytes[3], sent.bytes[5] == 1});
            }
            unitsim::SimUnit* unit = simulator.Find(sent.to.address.ToDotted());
            protocol::Frame reply;
            if (unit && unitsim::Respond(*unit, sent.bytes, false, reply, clock.Now())) {
                transport.Deliver(reply.view(), sent.to.address);
                engine.Drain();
            }
        }
    }
    // Runs what falls due up to the clock's time plus by, each at its moment.
    void Advance(std::chrono::steady_clock::duration by) {
        const Clock::TimePoint until = clock.Now() + by;
        Pump();
        for (auto due = engine.NextDue(); due && *due <= until; due = engine.NextDue()) {
            clock.Set(std::max(*due, clock.Now()));
            engine.RunDue();
            Pump();
        }
        clock.Set(until);
    }
    // Drives the engine until the job has ended (or an hour has passed) and its end is told.
    JobStatus RunToEnd(JobId id) {
        const Clock::TimePoint limit = clock.Now() + 1h;
        const Ipv4Address unit = engine.Jobs().Find(id)->unit;
        Advance(0ms);
        while (engine.Jobs().RunningOn(unit) == id && clock.Now() < limit) {
            const auto due = engine.NextDue();
            if (!due) break;
            Advance(*due - clock.Now());
        }
        return *engine.Jobs().Find(id);
    }
    JobId Start(Ipv4Address unit, const JobOrder& order) {
        const JobStart start =
            engine.Jobs().Start(unit, order, [this](const JobReport& r) { reports.push_back(r); });
        EXPECT_TRUE(start) << static_cast<int>(start.refusal);
        return start.id;
    }
    std::vector<int> SwitchedChannels() const {
        std::vector<int> channels;
        for (const Switched& s : switches) channels.push_back(s.channel);
        return channels;
    }
    static std::vector<int> StepChannels(const JobStatus& job, bool skipped) {
        std::vector<int> channels;
        for (const JobStep& step : job.steps) {
            if (step.skipped == skipped) channels.push_back(step.channel);
        }
        return channels;
    }

    fake::FakeTransport transport;
    protocol::LocalInterfaces interfaces;
    ManualClock clock;
    Engine engine{transport, interfaces, clock, UnitRegistry::kServerCapacity};
    unitsim::UnitSimulator simulator{
        {unitsim::DefaultUnit(0, kA.Value(), kMask), unitsim::DefaultUnit(1, kB.Value(), kMask)}};
    std::vector<Event> events;
    std::vector<JobReport> reports;
    std::vector<Switched> switches;

  private:
    size_t m_pumped = 0;
};

TEST_F(JobFixture, ASequenceSwitchesInOrderEachAfterItsWaitAndSkipsWhatIsThere) {
    const struct Case {
        const char* what;
        bool on;
        std::vector<int> onBefore;
        std::optional<milliseconds> step;
        milliseconds lag;
        std::vector<int> switched;  // in the order sent
        std::vector<int> skipped;
        std::vector<milliseconds> waits;  // before each switch
    } cases[] = {
        {"on, each after its own delay",
         true,
         {},
         std::nullopt,
         0ms,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {},
         {1s, 0s, 2s, 3s, 0s, 1s, 4s, 300s}},
        {"on, channels 2 and 5 already on",
         true,
         {2, 5},
         std::nullopt,
         0ms,
         {1, 3, 4, 6, 7, 8},
         {2, 5},
         {1s, 2s, 3s, 1s, 4s, 300s}},
        {"off, 8 down to 1, a fixed step",
         false,
         {1, 2, 3, 4, 5, 6, 7, 8},
         1500ms,
         0ms,
         {8, 7, 6, 5, 4, 3, 2, 1},
         {},
         std::vector<milliseconds>(8, 1500ms)},
        {"off, only 3 and 6 on",
         false,
         {3, 6},
         std::nullopt,
         0ms,
         {6, 3},
         {8, 7, 5, 4, 2, 1},
         {1s, 2s}},
        {"on, a unit that takes 40 ms to act",
         true,
         {1, 2, 3, 4, 5, 6},
         0ms,
         40ms,
         {7, 8},
         {1, 2, 3, 4, 5, 6},
         {0s, 0s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit().status.channelBits = ChannelBits(c.onBefore);
        Unit().lag = c.lag;
        // 301 s held by a unit is taken as 300 s.
        SetDelays({1, 0, 2, 3, 0, 1, 4, 301});
        switches.clear();
        reports.clear();
        const JobId id = Start(kA, SequenceJob(c.on, c.step));
        const JobStatus job = RunToEnd(id);

        EXPECT_EQ(job.state, JobState::Completed);
        EXPECT_EQ(job.order.kind, JobKind::Sequence);
        EXPECT_EQ(job.unit, kA);
        EXPECT_EQ(SwitchedChannels(), c.switched);
        EXPECT_EQ(StepChannels(job, false), c.switched);
        EXPECT_EQ(job.SkippedChannels(), c.skipped);
        for (const JobStep& step : job.steps) EXPECT_EQ(step.on, c.on);
        // Each switch once, the first after its wait from the status read, each next one
        // after its wait from the confirmation of the one before: at once for a unit that acts
        // at once, after the engine's time to act for one that lags.
        ASSERT_EQ(switches.size(), c.waits.size());
        Clock::TimePoint from = job.started;
        for (size_t i = 0; i < switches.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(switches[i].on, c.on);
            EXPECT_EQ(switches[i].at - from,
                      c.waits[i] + (i > 0 && c.lag > 0ms ? kTimeToAct : 0ms));
            from = switches[i].at;
        }
        // The unit shows every channel in the wanted state.
        EXPECT_EQ(Unit().status.channelBits, c.on ? 0xFF : 0x00);
        ASSERT_TRUE(job.status);
        EXPECT_EQ(job.status->status.channelBits, c.on ? 0xFF : 0x00);
        // A report per step in order, then the end.
        ASSERT_EQ(reports.size(), job.steps.size() + 1);
        for (size_t i = 0; i < job.steps.size(); ++i) {
            EXPECT_EQ(reports[i].state, JobState::Running);
            ASSERT_TRUE(reports[i].step);
            EXPECT_EQ(reports[i].step->channel, job.steps[i].channel);
        }
        EXPECT_EQ(reports.back().state, JobState::Completed);
        EXPECT_FALSE(reports.back().step);
        EXPECT_FALSE(engine.NextDue());
    }
}

TEST_F(JobFixture, EachStepAndTheEndAreEventsNumberedWithTheRest) {
    Unit().status.channelBits = ChannelBits({1});
    const JobId id = Start(kA, SequenceJob(true, 0ms));
    ASSERT_TRUE(engine.Watch(kB));  // another unit's events in between
    RunToEnd(id);
    engine.Unwatch(kB);
    std::vector<const Event*> job;
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].sequence, i + 1);
        if (events[i].kind == EventKind::JobProgress) job.push_back(&events[i]);
    }
    EXPECT_GT(events.size(), job.size());
    ASSERT_EQ(job.size(), 9u);  // eight steps, one skipped, and the end
    for (const Event* e : job) {
        EXPECT_EQ(e->address, kA);
        ASSERT_TRUE(e->job);
        EXPECT_EQ(e->job->job, id);
    }
    EXPECT_TRUE(job[0]->job->step->skipped);
    EXPECT_EQ(job[1]->job->step->channel, 2);
    EXPECT_EQ(job.back()->job->state, JobState::Completed);
}

TEST_F(JobFixture, AllOffSwitchesWhatIsOnFromEightDownWithoutWaiting) {
    Unit().status.channelBits = ChannelBits({1, 4, 8});
    SetDelays({5, 5, 5, 5, 5, 5, 5, 5});  // not waited for
    const JobStatus job = RunToEnd(Start(kA, AllOffJob()));
    EXPECT_EQ(job.state, JobState::Completed);
    EXPECT_EQ(SwitchedChannels(), (std::vector<int>{8, 4, 1}));
    EXPECT_EQ(job.SkippedChannels(), (std::vector<int>{7, 6, 5, 3, 2}));
    for (const Switched& s : switches) EXPECT_FALSE(s.on);
    // No wait but the engine's own for each confirmation.
    EXPECT_LT(job.ended - job.started, 100ms);
    EXPECT_EQ(Unit().status.channelBits, 0);
}

TEST_F(JobFixture, ACycleIsOffForItsOffTimeThenOnAgain) {
    const struct Case {
        const char* what;
        bool onBefore;
        std::vector<bool> sent;  // the switches' states
    } cases[] = {
        {"on before", true, {false, true}},
        {"off already: the off-time still passes before it goes on", false, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit().status.channelBits =
            ChannelBits(c.onBefore ? std::vector<int>{3} : std::vector<int>{});
        switches.clear();
        const JobId id = Start(kA, CycleJob(3, 7s));
        Advance(0ms);
        // Waiting the off-time now: the engine's next moment is the job's.
        EXPECT_EQ(engine.Jobs().Find(id)->state, JobState::Running);
        ASSERT_TRUE(engine.NextDue());
        const Clock::TimePoint offAt =
            c.onBefore ? switches.at(0).at : engine.Jobs().Find(id)->started;
        EXPECT_EQ(*engine.NextDue(), offAt + 7s);
        EXPECT_FALSE(Unit().status.IsChannelOn(3));
        const JobStatus job = RunToEnd(id);
        EXPECT_EQ(job.state, JobState::Completed);
        EXPECT_EQ(job.order.kind, JobKind::Cycle);
        ASSERT_EQ(switches.size(), c.sent.size());
        for (size_t i = 0; i < switches.size(); ++i) {
            EXPECT_EQ(switches[i].channel, 3);
            EXPECT_EQ(switches[i].on, c.sent[i]);
        }
        EXPECT_EQ(switches.back().at - offAt, 7s);
        EXPECT_TRUE(Unit().status.IsChannelOn(3));
        EXPECT_EQ(Unit().status.channelBits, ChannelBits({3}));
    }
}

TEST_F(JobFixture, AStopTakesEffectBetweenStepsAndSaysWhere) {
    const struct Case {
        const char* what;
        // When the stop comes after the start; none: while the second switch is under way.
        std::optional<milliseconds> after;
        std::optional<int> stoppedAfter;
        std::vector<int> switched;
    } cases[] = {
        {"while it waits for the first step", 500ms, std::nullopt, {}},
        {"while it waits after channel 2", 2500ms, 2, {1, 2}},
        {"while a switch is under way: that step is done first", std::nullopt, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit().status.channelBits = 0;
        Unit().lag = 0ms;
        switches.clear();
        reports.clear();
        const JobId id = Start(kA, SequenceJob(true, 1s));
        if (c.after) {
            Advance(*c.after);
            EXPECT_TRUE(engine.Jobs().Stop(id));
            // Ended at once; the observer hears of it when the engine runs next.
            EXPECT_EQ(engine.Jobs().Find(id)->state, JobState::Stopped);
            EXPECT_TRUE(reports.empty() || reports.back().state == JobState::Running);
        } else {
            Advance(1s);
            // The unit now takes its time: the read-back after the second switch shows it off.
            Unit().lag = 100ms;
            Advance(1s);
            ASSERT_EQ(switches.size(), 2u);
            ASSERT_EQ(engine.Jobs().Find(id)->steps.size(), 1u);
            EXPECT_TRUE(engine.Jobs().Stop(id));
            const JobStatus asked = *engine.Jobs().Find(id);
            EXPECT_EQ(asked.state, JobState::Running);
            EXPECT_TRUE(asked.stopRequested);
        }
        const JobStatus job = RunToEnd(id);
        EXPECT_EQ(job.state, JobState::Stopped);
        EXPECT_EQ(job.stoppedAfter, c.stoppedAfter);
        EXPECT_EQ(SwitchedChannels(), c.switched);
        EXPECT_EQ(StepChannels(job, false), c.switched);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().state, JobState::Stopped);
        EXPECT_EQ(reports.back().stoppedAfter, c.stoppedAfter);
        EXPECT_FALSE(engine.Jobs().Stop(id)) << "no longer running";
        // Nothing goes out after it stopped, and the unit is free for the next job.
        Advance(20s);
        EXPECT_EQ(SwitchedChannels(), c.switched);
        EXPECT_FALSE(engine.Jobs().RunningOn(kA));
    }
}

TEST_F(JobFixture, AUnitFallingSilentFailsTheJobWithTheToolsMessage) {
    const struct Case {
        const char* what;
        int silentAfter;  // switches the unit still takes
        int failedChannel;
        std::vector<int> done;
    } cases[] = {
        {"before the status read that opens the job", -1, 0, {}},
        {"after three steps", 3, 4, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit().status.channelBits = 0;
        Unit().silenced = c.silentAfter < 0;
        switches.clear();
        const JobId id = Start(kA, SequenceJob(true, 1s));
        if (c.silentAfter >= 0) {
            Advance(std::chrono::seconds(c.silentAfter) + 500ms);
            ASSERT_EQ(engine.Jobs().Find(id)->steps.size(), static_cast<size_t>(c.silentAfter));
            Unit().silenced = true;
        }
        const JobStatus job = RunToEnd(id);
        EXPECT_EQ(job.state, JobState::Failed);
        EXPECT_EQ(StepChannels(job, false), c.done);
        ASSERT_TRUE(job.failure);
        EXPECT_EQ(job.failure->channel, c.failedChannel);
        EXPECT_EQ(job.failure->result.outcome, Outcome::Silent);
        EXPECT_EQ(job.failure->message,
                  "10.0.0.7 did not answer the status request (3 tries, 0.3 s apart)");
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().state, JobState::Failed);
        EXPECT_EQ(reports.back().failure, job.failure->message);
        EXPECT_FALSE(job.stoppedAfter);
        Unit().silenced = false;
    }
}

TEST_F(JobFixture, OneJobPerUnitAtATimeWhileOtherUnitsRunSideBySide) {
    const JobId first = Start(kA, SequenceJob(true, 1s));
    EXPECT_EQ(engine.Jobs().Start(kA, CycleJob(2, 1s)).refusal, JobRefusal::UnitBusy);
    const JobId other = Start(kB, SequenceJob(true, 1s));
    EXPECT_NE(other, first);
    const struct {
        const char* what;
        Ipv4Address unit;
        JobOrder order;
        JobRefusal refusal;
    } refused[] = {
        {"no address", Ipv4Address(), AllOffJob(), JobRefusal::NotOneUnit},
        {"the broadcast address", Ipv4Address::LimitedBroadcast(), AllOffJob(),
         JobRefusal::NotOneUnit},
        {"the network's broadcast address", Ipv4Address::FromOctets(10, 0, 0, 255), AllOffJob(),
         JobRefusal::NotOneUnit},
        {"a cycle of channel 9", kB, CycleJob(9, 1s), JobRefusal::BadChannel},
        {"a cycle of channel 0", kB, CycleJob(0, 1s), JobRefusal::BadChannel},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        const JobStart start = engine.Jobs().Start(r.unit, r.order);
        EXPECT_FALSE(start);
        EXPECT_EQ(start.id, 0u);
        EXPECT_EQ(start.refusal, r.refusal);
    }
    Advance(8s + 500ms);
    EXPECT_EQ(engine.Jobs().Find(first)->state, JobState::Completed);
    EXPECT_EQ(engine.Jobs().Find(other)->state, JobState::Completed);
    // Both went step by step together: each second a switch to each.
    ASSERT_EQ(switches.size(), 16u);
    for (size_t i = 0; i < 16; i += 2) {
        EXPECT_EQ(switches[i].at, switches[i + 1].at);
        EXPECT_NE(switches[i].to, switches[i + 1].to);
    }
    // Ended: the unit takes a job again.
    EXPECT_TRUE(engine.Jobs().Start(kA, AllOffJob()));
}

TEST_F(JobFixture, TheLast64EndedJobsAreKept) {
    std::vector<JobId> ids;
    for (int i = 0; i < 70; ++i) {
        // Nothing on: each ends once the status is read.
        ids.push_back(Start(i % 2 ? kA : kB, AllOffJob()));
        RunToEnd(ids.back());
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        const auto found = engine.Jobs().Find(ids[i]);
        ASSERT_EQ(found.has_value(), i >= 6);
        if (found) {
            EXPECT_EQ(found->state, JobState::Completed);
            EXPECT_EQ(found->SkippedChannels().size(), 8u);
        }
    }
    const std::vector<JobStatus> all = engine.Jobs().All();
    ASSERT_EQ(all.size(), JobRunner::kKeptJobs);
    EXPECT_EQ(all.front().id, ids[6]);
    EXPECT_EQ(all.back().id, ids.back());
    EXPECT_FALSE(engine.Jobs().Find(0));
}

}  // namespace
