// What subscribers are sent, from the engine's events: the whole state on subscribing, each
// change to every subscriber, and the leases and their limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/osc/OscFeedback.h"

using namespace quarventa;
using namespace quarventa::server::osc;
using engine::EventKind;

namespace {

const protocol::Ipv4Address kA = *protocol::Ipv4Address::FromDotted("10.0.0.10");
const protocol::Ipv4Address kB = *protocol::Ipv4Address::FromDotted("10.0.0.11");
const protocol::Ipv4Address kClient = *protocol::Ipv4Address::FromDotted("127.0.0.1");

engine::Event Of(EventKind kind, protocol::Ipv4Address unit) {
    engine::Event event;
    event.kind = kind;
    event.address = unit;
    return event;
}

engine::Event Status(protocol::Ipv4Address unit, uint8_t bits) {
    engine::Event event = Of(EventKind::StatusChanged, unit);
    event.status = engine::StatusReply{};
    event.status->status.channelBits = bits;
    return event;
}

class Feedback : public ::testing::Test {
  protected:
    std::vector<std::string> Take() { return std::exchange(m_sent, {}); }
    static std::string Line(uint16_t port, const std::string& address, int value) {
        return std::to_string(port) + " " + address + " " + std::to_string(value);
    }
    static std::string Channel(uint16_t port, protocol::Ipv4Address unit, int channel, int on) {
        return Line(
            port, "/quarventa/unit/" + unit.ToDotted() + "/channel/" + std::to_string(channel), on);
    }
    static std::string Online(uint16_t port, protocol::Ipv4Address unit, int online) {
        return Line(port, "/quarventa/unit/" + unit.ToDotted() + "/online", online);
    }

    std::vector<std::string> m_sent;
    OscFeedback m_feedback{[this](protocol::Endpoint to, const OscMessage& message) {
        ASSERT_EQ(to.address, kClient);
        ASSERT_EQ(message.Types(), "i");
        m_sent.push_back(
            Line(to.port, message.address, static_cast<int>(message.arguments[0].number)));
    }};
    const OscFeedback::Time m_t0{};
};

TEST_F(Feedback, ASubscriberIsSentTheWholeStateAtOnce) {
    m_feedback.Saw(Of(EventKind::UnitHeard, kB));
    m_feedback.Saw(Of(EventKind::UnitHeard, kA));
    m_feedback.Saw(Status(kA, 0b10000001));
    EXPECT_TRUE(Take().empty()) << "nobody listens yet";
    EXPECT_EQ(m_feedback.Subscribe({kClient, 9001}, m_t0), OscFeedback::Subscribed::Added);
    EXPECT_EQ(Take(), (std::vector<std::string>{Online(9001, kA, 1), Channel(9001, kA, 1, 1),
                                                Channel(9001, kA, 2, 0), Channel(9001, kA, 3, 0),
                                                Channel(9001, kA, 4, 0), Channel(9001, kA, 5, 0),
                                                Channel(9001, kA, 6, 0), Channel(9001, kA, 7, 0),
                                                Channel(9001, kA, 8, 1), Online(9001, kB, 1)}));
    // Renewing sends it again, for a client that has lost track.
    EXPECT_EQ(m_feedback.Subscribe({kClient, 9001}, m_t0), OscFeedback::Subscribed::Renewed);
    EXPECT_EQ(Take().size(), 10u);
}

TEST_F(Feedback, EveryChangeGoesToEverySubscriberOnce) {
    m_feedback.Saw(Of(EventKind::UnitHeard, kA));
    m_feedback.Saw(Status(kA, 0));
    m_feedback.Subscribe({kClient, 9001}, m_t0);
    m_feedback.Subscribe({kClient, 9002}, m_t0);
    Take();
    m_feedback.Saw(Status(kA, 0b00100000));
    EXPECT_EQ(Take(), (std::vector<std::string>{Channel(9001, kA, 3, 1), Channel(9002, kA, 3, 1)}));
    m_feedback.Saw(Status(kA, 0b00100000));
    m_feedback.Saw(Of(EventKind::UnitHeard, kA));
    EXPECT_TRUE(Take().empty()) << "nothing changed";
    m_feedback.Saw(Of(EventKind::UnitSilent, kA));
    EXPECT_EQ(Take(), (std::vector<std::string>{Online(9001, kA, 0), Online(9002, kA, 0)}));
    m_feedback.Saw(Status(kA, 0b00100000));
    EXPECT_EQ(Take(), (std::vector<std::string>{Online(9001, kA, 1), Online(9002, kA, 1)}))
        << "a reply says the unit is back";
    m_feedback.Saw(Of(EventKind::UnitStale, kA));
    m_feedback.Saw(Of(EventKind::UnitLost, kA));
    EXPECT_EQ(Take(), (std::vector<std::string>{Online(9001, kA, 0), Online(9002, kA, 0)}));
    m_feedback.Subscribe({kClient, 9003}, m_t0);
    EXPECT_TRUE(Take().empty()) << "a lost unit is not in the state";
    // First heard with its channels unknown: only its online state until a reply comes.
    m_feedback.Saw(Of(EventKind::UnitHeard, kB));
    EXPECT_EQ(Take().size(), 3u);
}

TEST_F(Feedback, AMovedUnitIsReportedAtItsNewAddress) {
    m_feedback.Saw(Of(EventKind::UnitHeard, kA));
    m_feedback.Saw(Status(kA, 0b11000000));
    m_feedback.Subscribe({kClient, 9001}, m_t0);
    Take();
    engine::Event moved = Of(EventKind::UnitMoved, kB);
    moved.previous = kA;
    m_feedback.Saw(moved);
    std::vector<std::string> expected = {Online(9001, kA, 0), Online(9001, kB, 1)};
    for (int channel = 1; channel <= 8; ++channel) {
        expected.push_back(Channel(9001, kB, channel, channel <= 2));
    }
    EXPECT_EQ(Take(), expected);
}

TEST_F(Feedback, ChannelsNoLongerFollowedAreNotToldAsTheyWere) {
    m_feedback.Saw(Of(EventKind::UnitHeard, kA));
    m_feedback.Saw(Status(kA, 0b11111111));
    m_feedback.Forget(kA);
    m_feedback.Subscribe({kClient, 9001}, m_t0);
    EXPECT_EQ(Take(), (std::vector<std::string>{Online(9001, kA, 1)}));
    m_feedback.Saw(Status(kA, 0b11111111));
    EXPECT_EQ(Take().size(), 8u) << "read again, every channel is told";
}

TEST_F(Feedback, ALeaseRunsSixtySecondsFromItsLastRenewal) {
    using std::chrono::seconds;
    m_feedback.Saw(Of(EventKind::UnitHeard, kA));
    m_feedback.Subscribe({kClient, 9001}, m_t0);
    m_feedback.Subscribe({kClient, 9001}, m_t0 + seconds(30));
    m_feedback.Expire(m_t0 + seconds(89));
    EXPECT_EQ(m_feedback.Subscribers(), 1u);
    m_feedback.Expire(m_t0 + seconds(90));
    EXPECT_EQ(m_feedback.Subscribers(), 0u);
    Take();
    m_feedback.Saw(Of(EventKind::UnitLost, kA));
    EXPECT_TRUE(Take().empty());
}

TEST_F(Feedback, AtMostSixtyFourSubscribe) {
    using std::chrono::seconds;
    for (uint16_t port = 1; port <= OscFeedback::kMaxSubscribers; ++port) {
        ASSERT_EQ(m_feedback.Subscribe({kClient, port}, m_t0 + seconds(port == 1 ? 0 : 10)),
                  OscFeedback::Subscribed::Added);
    }
    EXPECT_EQ(m_feedback.Subscribe({kClient, 999}, m_t0 + seconds(20)),
              OscFeedback::Subscribed::Full);
    EXPECT_EQ(m_feedback.Subscribe({kClient, 64}, m_t0 + seconds(20)),
              OscFeedback::Subscribed::Renewed);
    // Port 1's lease has run out by 60 s: its place is free.
    EXPECT_EQ(m_feedback.Subscribe({kClient, 999}, m_t0 + seconds(60)),
              OscFeedback::Subscribed::Added);
    EXPECT_EQ(m_feedback.Subscribers(), OscFeedback::kMaxSubscribers);
}

}  // namespace
