// The window's sequences and all-off on the engine's jobs, tick by tick: what the panel sends to
// its target goes to a simulated unit (the simulator's own logic), whose replies come straight
// back. What that leaves out of the real window: sockets and time on the wire (a reply arrives in
// the tick its request went out), and Qt's event loop (the harness runs what is queued for it
// after each tick).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PanelFakes.h"
#include "UnitSimulator.h"
#include "protocol/ResolveAddress.h"

namespace quarventa::panel::testing {
namespace {

struct SwitchFrame {
    int channel = 0;
    bool on = false;
    bool operator==(const SwitchFrame&) const = default;
};

class PanelJobsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.core.Initialise("");
        unit = unitsim::DefaultUnit(0, protocol::ResolveAddress(kTarget).Value(), 0xFFFFFF00);
        unit.status.channelBits = 0;
        for (auto& delay : unit.settings.delays) delay.seconds = 0;
        h.core.OnConnect();
        Run(1);
        ASSERT_TRUE(h.core.IsConnected());
    }

    // Every datagram sent to the target since goes to the unit, and its reply back.
    void Pump() {
        while (m_pumped < h.sender.sent.size()) {
            const SentDatagram sent = h.sender.sent[m_pumped++];
            if (sent.host != kTarget) continue;
            if (sent.Letter() == 'E') switches.push_back({sent.bytes[3], sent.bytes[5] == 1});
            protocol::Frame reply;
            if (unitsim::Respond(unit, sent.bytes, false, reply, m_now)) {
                const auto bytes = reply.view();
                h.Feed(std::vector<uint8_t>(bytes.begin(), bytes.end()), kTarget);
            }
        }
    }
    void Run(int ticks) {
        Pump();
        for (int i = 0; i < ticks; ++i) {
            h.Ticks(1);
            m_now += std::chrono::milliseconds(50);
            Pump();
        }
    }
    bool Said(const std::string& text) const {
        const auto& said = h.view.notices;
        return std::find(said.begin(), said.end(), text) != said.end();
    }
    void SetOn(const std::vector<int>& channels) {
        for (const int channel : channels) unit.status.SetChannel(channel, true);
    }

    PanelHarness h;
    unitsim::SimUnit unit;
    std::vector<SwitchFrame> switches;

  private:
    size_t m_pumped = 0;
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
};

TEST_F(PanelJobsTest, ASequenceGoesOneToEightAfterTheUnitsDelaysSayingEachStep) {
    unit.settings.delays[protocol::ChannelSlot(4)].seconds = 2;
    SetOn({3});
    h.core.OnSequence(true);
    EXPECT_TRUE(h.core.JobRunning());
    Run(20);  // channel 4 waits its two seconds
    EXPECT_EQ(switches, (std::vector<SwitchFrame>{{1, true}, {2, true}}));
    Run(60);
    EXPECT_FALSE(h.core.JobRunning());
    std::vector<SwitchFrame> expected;
    for (int channel : {1, 2, 4, 5, 6, 7, 8}) expected.push_back({channel, true});
    EXPECT_EQ(switches, expected);
    EXPECT_TRUE(Said("Sequence on: channel 2 on"));
    EXPECT_TRUE(Said("Sequence on: channel 3 already on"));
    EXPECT_EQ(h.view.connectionNotice, "Sequence on: done");
    EXPECT_EQ(h.view.CheckedChannelCount(), 8);  // the polls showed it on the buttons

    switches.clear();
    h.core.OnSequence(false);
    Run(80);
    ASSERT_EQ(switches.size(), 8u);
    EXPECT_EQ(switches.front(), (SwitchFrame{8, false}));
    EXPECT_EQ(switches.back(), (SwitchFrame{1, false}));
    EXPECT_EQ(h.view.CheckedChannelCount(), 0);
}

TEST_F(PanelJobsTest, AClickDuringASequenceStopsItFirstAndIsDoneOnceItHasStopped) {
    for (auto& delay : unit.settings.delays) delay.seconds = 1;
    h.core.OnSequence(true);
    Run(50);  // two channels on, the third waiting
    ASSERT_EQ(switches.size(), 2u);
    h.core.OnChannelButton(6);
    EXPECT_EQ(h.view.connectionNotice, "Sequence on: stopping");
    Run(40);
    EXPECT_FALSE(h.core.JobRunning());
    EXPECT_TRUE(Said("Sequence on: stopped after channel 2"));
    // The job sent nothing more; the click's own switch went after it had stopped.
    EXPECT_EQ(switches, (std::vector<SwitchFrame>{{1, true}, {2, true}, {6, true}}));
}

TEST_F(PanelJobsTest, AllOffAsksFirstAndSwitchesOffWhatIsOnEightToOne) {
    SetOn({2, 5, 7});
    Run(10);
    h.view.answerYes = false;
    h.core.OnAllOff();
    ASSERT_EQ(h.view.questions.size(), 1u);
    EXPECT_EQ(h.view.questions[0].first, "Switch off every channel that is on?");
    Run(10);
    EXPECT_TRUE(switches.empty()) << "No sends nothing";
    EXPECT_FALSE(h.core.JobRunning());

    h.view.answerYes = true;
    h.core.OnAllOff();
    Run(20);
    EXPECT_EQ(switches, (std::vector<SwitchFrame>{{7, false}, {5, false}, {2, false}}));
    EXPECT_EQ(h.view.connectionNotice, "All off: done");
}

TEST_F(PanelJobsTest, NothingStartsWithoutAConnection) {
    h.core.OnConnect();  // disconnects, locally
    ASSERT_FALSE(h.core.IsConnected());
    const size_t sent = h.sender.Frames().size();
    h.core.OnSequence(true);
    h.core.OnAllOff();
    Run(5);
    EXPECT_EQ(h.view.messages.size(), 2u);
    for (const auto& message : h.view.messages) {
        EXPECT_EQ(message, std::make_pair(std::string("Please connect machine first!"),
                                          std::string("Warning")));
    }
    EXPECT_TRUE(h.view.questions.empty());
    EXPECT_EQ(h.sender.Frames().size(), sent);
}

TEST_F(PanelJobsTest, AUnitFallenSilentEndsTheSequenceWithTheReason) {
    for (auto& delay : unit.settings.delays) delay.seconds = 1;
    h.core.OnSequence(true);
    Run(30);
    unit.silenced = true;
    Run(60);
    EXPECT_FALSE(h.core.JobRunning());
    EXPECT_NE(h.view.connectionNotice.find("did not answer"), std::string::npos)
        << h.view.connectionNotice;
    EXPECT_LE(switches.size(), 3u);
}

TEST_F(PanelJobsTest, ClosingTheWindowStopsBetweenSteps) {
    for (auto& delay : unit.settings.delays) delay.seconds = 1;
    h.core.OnSequence(true);
    Run(30);
    const size_t before = switches.size();
    h.core.Close();
    Run(80);
    EXPECT_EQ(switches.size(), before);
}

}  // namespace
}  // namespace quarventa::panel::testing
