// The event log that event streams replay from: what a client coming back gets, at the edges
// of what is kept.
#include <gtest/gtest.h>

#include <vector>

#include "engine/UnitJson.h"
#include "server/EventLog.h"

using namespace quarventa;
using namespace quarventa::server;

namespace {

engine::Event Heard(uint64_t sequence) {
    engine::Event event;
    event.sequence = sequence;
    event.kind = engine::EventKind::UnitAnswering;
    event.address = protocol::Ipv4Address::FromOctets(10, 0, 0, 10);
    return event;
}

// The log after events 1..count.
void Fill(EventLog& log, uint64_t count) {
    for (uint64_t sequence = 1; sequence <= count; ++sequence) log.Add(Heard(sequence));
}

std::vector<uint64_t> Sequences(const std::vector<LoggedEvent>& events) {
    std::vector<uint64_t> sequences;
    for (const LoggedEvent& event : events) sequences.push_back(event.sequence);
    return sequences;
}

TEST(EventLog, AClientThatComesBackGetsWhatItMissedWhileItIsKeptAndAResetAfter) {
    const uint64_t made = EventLog::kKept + 500;
    EventLog log;
    Fill(log, made);
    const uint64_t oldest = made - EventLog::kKept + 1;
    struct Case {
        const char* what;
        std::optional<uint64_t> lastSeen;
        bool complete;
        size_t replayed;
    };
    const Case cases[] = {
        {"none seen: nothing to replay", std::nullopt, true, 0},
        {"up to date", made, true, 0},
        {"one missed", made - 1, true, 1},
        {"the oldest kept is the one after it", oldest - 1, true, EventLog::kKept},
        {"the one after it is no longer kept", oldest - 2, false, 0},
        {"never seen anything", 0, false, 0},
        {"an id never made", made + 1, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<LoggedEvent> out;
        EventLog::ListenerId id = 0;
        EXPECT_EQ(log.ReplayAndListen(c.lastSeen, out, {}, id), c.complete) << c.what;
        ASSERT_EQ(out.size(), c.replayed) << c.what;
        if (!out.empty()) {
            EXPECT_EQ(out.front().sequence, *c.lastSeen + 1) << c.what;
            EXPECT_EQ(out.back().sequence, made) << c.what;
        }
    }
}

TEST(EventLog, NothingIsLostOrRepeatedBetweenTheReplayAndWhatFollows) {
    EventLog log;
    Fill(log, 10);
    std::vector<LoggedEvent> replayed;
    std::vector<uint64_t> heard;
    EventLog::ListenerId id = 0;
    ASSERT_TRUE(log.ReplayAndListen(
        7, replayed, [&](const LoggedEvent& event) { heard.push_back(event.sequence); }, id));
    log.Add(Heard(11));
    log.Add(Heard(12));
    EXPECT_EQ(Sequences(replayed), (std::vector<uint64_t>{8, 9, 10}));
    EXPECT_EQ(heard, (std::vector<uint64_t>{11, 12}));
    EXPECT_EQ(log.Listeners(), 1u);
    log.StopListening(id);
    log.Add(Heard(13));
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(log.Listeners(), 0u);
}

TEST(EventLog, AnEventIsOneLineOfJsonWithItsSequenceAndKind) {
    engine::Event moved = Heard(42);
    moved.kind = engine::EventKind::UnitMoved;
    moved.previous = protocol::Ipv4Address::FromOctets(10, 0, 0, 9);
    const LoggedEvent logged = LogEvent(moved);
    EXPECT_EQ(logged.kind, "unitMoved");
    EXPECT_EQ(logged.data.find('\n'), std::string::npos);
    const auto data = engine::Json::parse(logged.data);
    EXPECT_EQ(data["sequence"], 42);
    EXPECT_EQ(data["address"], "10.0.0.10");
    EXPECT_EQ(data["previous"], "10.0.0.9");
}

}  // namespace
