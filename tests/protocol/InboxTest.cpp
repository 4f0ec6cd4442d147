// The inbox on one thread: the port test, our own datagrams left out, the drain's budget and
// its requests to come back. The hand-over across threads is in tests/panel's threading test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "protocol/FrameHeader.h"
#include "protocol/Inbox.h"

using namespace quarventa::protocol;
using namespace std::chrono_literals;

namespace {

// Counts what a drain hands on; OnActivity comes once per dispatched datagram.
class CountingHandler : public InboxHandler {
  public:
    int drains = 0;
    int inDrain = 0;
    int activity = 0;
    int acks = 0;
    std::vector<InterfaceIndex> reportArrivals;
    std::function<void()> onActivity;

    void OnDrainBegin() override { ++inDrain, ++drains; }
    void OnDrainEnd() override { --inDrain; }
    void OnActivity() override {
        EXPECT_EQ(inDrain, 1);
        ++activity;
        if (onActivity) onActivity();
    }
    void UpdateFromReport(const UnitInfo&, InterfaceIndex arrival) override {
        reportArrivals.push_back(arrival);
    }
    void OnConnectAck(Ipv4Address) override { ++acks; }
    void OnStatusReply(StatusPayload) override {}
    void OnNamesReply(NamesPayload) override {}
    void OnSubmitAck() override {}
};

// Records what the inbox asks of its front end; the test runs the drains itself.
struct RecordingScheduler : DrainScheduler {
    int wakeUps = 0;
    std::vector<std::chrono::milliseconds> drainsAsked;
    void WakeUp() override { ++wakeUps; }
    void DrainAfter(std::chrono::milliseconds delay) override { drainsAsked.push_back(delay); }
};

const Ipv4Address kOwn = Ipv4Address::FromOctets(10, 0, 0, 1);
const Ipv4Address kUnit = Ipv4Address::FromOctets(10, 0, 0, 7);
const Ipv4Address kOther = Ipv4Address::FromOctets(10, 0, 0, 8);

std::vector<uint8_t> Report() {
    std::vector<uint8_t> d(kHeaderSize + UnitInfo::kSize);
    FrameHeader h;
    h.command = static_cast<uint8_t>(FrameCommand::UnitInfoReport);
    h.payloadLength = UnitInfo::kSize;
    h.Encode(d.data());
    return d;
}

std::vector<uint8_t> Ack() {
    std::vector<uint8_t> d(kHeaderSize);
    FrameHeader h;
    h.command = static_cast<uint8_t>(FrameCommand::Connect);
    h.argument = 1;
    h.Encode(d.data());
    return d;
}

struct InboxFixture : ::testing::Test {
    InboxFixture() {
        interfaces.AddOwn(kOwn);
        inbox.SetScheduler(&scheduler);
        inbox.SetTarget(kUnit);
    }
    void Receive(Ipv4Address from, uint16_t port = kUnitPort) {
        inbox.OnDatagram(ack, {from, port}, kAnyInterface);
    }

    const std::vector<uint8_t> ack = Ack();
    CountingHandler handler;
    RecordingScheduler scheduler;
    LocalInterfaces interfaces;
    Inbox inbox{handler, interfaces};
};

TEST_F(InboxFixture, TakesOnlyTheUnitsPortAndLeavesOurOwnDatagramsOut) {
    const struct {
        const char* what;
        Endpoint from;
        bool queued;
        bool dispatched;
        bool acted;  // an ack is acted on from the target only
    } cases[] = {
        {"target", {kUnit, kUnitPort}, true, true, true},
        {"another unit", {kOther, kUnitPort}, true, true, false},
        {"another port", {kUnit, kUnitPort + 1}, false, false, false},
        {"our own broadcast back", {kOwn, kUnitPort}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingHandler h;
        Inbox box(h, interfaces);
        box.SetTarget(kUnit);
        box.OnDatagram(ack, c.from, kAnyInterface);
        EXPECT_EQ(box.HasQueued(), c.queued);
        EXPECT_EQ(box.Drain(), c.queued ? 1u : 0u);
        EXPECT_EQ(h.activity, c.dispatched ? 1 : 0);
        EXPECT_EQ(h.acks, c.acted ? 1 : 0);
        EXPECT_EQ(h.drains, 1);
    }
}

TEST_F(InboxFixture, WakesOnceThenDrainsAfterTheBurstDelayAndComesBackAtOnceWhileMoreWait) {
    for (size_t i = 0; i < Inbox::kDrainBudget; ++i) Receive(kOther);
    for (int i = 0; i < 3; ++i) Receive(kUnit);
    EXPECT_EQ(scheduler.wakeUps, 1);  // one pending, however many arrive
    EXPECT_EQ(inbox.Dropped(), 0u);

    inbox.OnWakeUp();
    ASSERT_EQ(scheduler.drainsAsked, std::vector{Inbox::kBurstDelay});
    EXPECT_EQ(Inbox::kBurstDelay, 3ms);

    // Ten more arrive while the drain runs, as they do under a storm, once there is room.
    handler.onActivity = [&] {
        if (handler.activity == 3 + 20) {
            for (int i = 0; i < 10; ++i) Receive(kOther);
        }
    };
    // The target's three, then the budget of others; the rest at the next turn, at once.
    EXPECT_EQ(inbox.Drain(), 3 + Inbox::kDrainBudget);
    EXPECT_EQ(handler.acks, 3);
    EXPECT_EQ(scheduler.drainsAsked.back(), 0ms);
    EXPECT_EQ(inbox.Drain(), 10u);
    EXPECT_EQ(inbox.Dropped(), 0u);
    EXPECT_FALSE(inbox.HasQueued());
    EXPECT_EQ(scheduler.drainsAsked.size(), 2u);  // nothing left: not asked again
    EXPECT_EQ(handler.drains, 2);
}

// The interface a report came in by reaches the directory, whichever lane it waited in.
TEST_F(InboxFixture, AReportKeepsTheInterfaceItArrivedBy) {
    const std::vector<uint8_t> report = Report();
    inbox.OnDatagram(report, {kOther, kUnitPort}, 3);
    inbox.OnDatagram(report, {kUnit, kUnitPort}, 7);
    inbox.OnDatagram(report, {kOther, kUnitPort}, kAnyInterface);
    EXPECT_EQ(inbox.Drain(), 3u);
    EXPECT_EQ(handler.reportArrivals, (std::vector<InterfaceIndex>{7, 3, kAnyInterface}));
}

// A drain begun from inside a reply effect, as a modal dialog's nested loop in a handler would
// begin one, hands nothing: the ring has one consumer, and a second would hand the same slot
// again and move the ring's head back.
TEST_F(InboxFixture, ADrainFromInsideADrainHandsNothing) {
    std::vector<size_t> nested;
    handler.onActivity = [&] { nested.push_back(inbox.Drain()); };
    for (int i = 0; i < 5; ++i) Receive(kUnit);
    EXPECT_EQ(inbox.Drain(), 5u);
    EXPECT_EQ(nested, std::vector<size_t>(5, 0));
    EXPECT_EQ(handler.acks, 5);
    EXPECT_EQ(handler.drains, 1);
    EXPECT_FALSE(inbox.HasQueued());
    handler.onActivity = nullptr;
    Receive(kUnit);
    EXPECT_EQ(inbox.Drain(), 1u);
    EXPECT_EQ(handler.acks, 6);
}

}  // namespace
