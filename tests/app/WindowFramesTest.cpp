// What the window puts on the wire for each operator action, and nothing else: the window on a
// fake transport, driven by mouse clicks and its own 50 ms timer on the real event loop.
#include <QAbstractButton>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeTransport.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "controls/GuiTestSupport.h"
#include "controls/SkinButton.h"
#include "dialogs/SkinDialog.h"
#include "protocol/Frame.h"
#include "protocol/Requests.h"
#include "protocol/UnitInfo.h"

using namespace quarventa;
using namespace std::chrono_literals;
using quarventa::testing::FakeTransport;
using quarventa::testing::RunEventsUntil;

namespace {

// Puts a real window in a known state, performs one operator action and compares the frames it
// caused with the expected ones. Two made-up units report themselves through the fake transport,
// the first is selected or connected, and the record of sent frames is cleared just before the
// action. Frames the timer sends by itself are filtered out, so the rest must match the table's
// row. Delivered datagrams take effect as the event loop runs, so the helpers wait for each state
// before going on. The last test reverses the view and counts just the timer's frames.
const protocol::Ipv4Address kUnit = protocol::Ipv4Address::FromOctets(10, 0, 0, 5);
const protocol::Ipv4Address kOtherUnit = protocol::Ipv4Address::FromOctets(10, 0, 0, 6);
const protocol::Endpoint kToUnit{kUnit, protocol::kUnitPort};
const protocol::Endpoint kToAll{protocol::Ipv4Address::LimitedBroadcast(), protocol::kUnitPort};

std::vector<uint8_t> Bytes(const protocol::Frame& frame) {
    // Copied into a vector of its own, because callers pass temporary frames whose view would not
    // outlive the call.
    return {frame.view().begin(), frame.view().end()};
}

std::vector<uint8_t> ReportFrom(protocol::Ipv4Address address, uint8_t id) {
    protocol::UnitInfo info;
    info.name = {'R', 'a', 'c', 'k'};
    info.ipAddress = address.Value();
    info.subnetMask = 0xFFFFFF00;
    // The id goes into the last MAC byte and the identity, so that the two units differ in more
    // than their address.
    info.mac = {0x02, 0, 0, 0, 0, id};
    info.identity = {id, 1, 1};
    uint8_t payload[protocol::UnitInfo::kSize];
    info.Encode(payload, protocol::AddressOrder::Network);
    return Bytes(protocol::BuildFrame(protocol::FrameCommand::UnitInfoReport, 0, 0, payload));
}

// Channel 1 on; delays 1..8 s; output 1 on at power-up.
std::vector<uint8_t> StatusReply() {
    uint8_t payload[protocol::kStatusPayloadSize] = {};
    payload[0] = 1;
    payload[16] = 0x80;
    // Entries are 6 bytes apart from offset 20, with the value in the third byte: i = 0 writes 1
    // to byte 22 and i = 7 writes 8 to byte 64.
    for (int i = 0; i < 8; ++i) payload[20 + 6 * i + 2] = static_cast<uint8_t>(i + 1);
    payload[68] = 1;
    return Bytes(protocol::BuildFrame(protocol::FrameCommand::GetStatus, 0, 0, payload));
}

// What the 50 ms timer sends by itself: a poll of the target, a discovery broadcast.
bool IsTimerFrame(const FakeTransport::Sent& s) {
    // Destination and content must both match. A status poll sent to the other unit, or a
    // discovery sent to a single address, therefore counts as the action's own frame and fails the
    // row.
    return (s.IsDiscovery() && s.to == kToAll) ||
           (s.to == kToUnit && s.bytes == Bytes(protocol::BuildGetStatus()));
}

class WindowFramesTest : public quarventa::testing::GuiTest {
  protected:
    void SetUp() override {
        // The table test calls SetUp again within one test; this assignment then deletes the
        // previous directory, whose window TearDown has already destroyed.
        dir = std::make_unique<QTemporaryDir>();  // no parameter file from an earlier window
        auto transport = std::make_unique<FakeTransport>();
        wire = transport.get();
        panel = std::make_unique<app::ControlPanel>(dir->path(), std::move(transport));
        panel->show();
        // The clicks below aim at positions inside laid-out widgets, so the window has to be on
        // screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override {
        panel.reset();
        dialogs::SkinDialog::SetRunHook(nullptr);
    }

    QTableWidget* List() const { return panel->Widgets().unitList; }
    void Receive(const std::vector<uint8_t>& datagram, protocol::Ipv4Address from) {
        wire->Deliver(datagram, from);
    }
    void ClickRow(int row) { quarventa::testing::ClickRow(*List(), row); }
    void DoubleClickRow(int row) { quarventa::testing::DoubleClickRow(*List(), row); }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Both units listed, the first one selected (not connected).
    void ListAndSelect() {
        // The first unit reports first and is expected in row 0; the target address checked below
        // proves that the click really selected it.
        Receive(ReportFrom(kUnit, 1), kUnit);
        Receive(ReportFrom(kOtherUnit, 2), kOtherUnit);
        ASSERT_TRUE(RunEventsUntil([&] { return List()->rowCount() == 2; }, 2s));
        ClickRow(0);
        ASSERT_EQ(panel->Core().TargetAddress(), kUnit.ToDotted());
    }
    // Connected to the first unit, its status shown.
    void ConnectFirst() {
        ListAndSelect();
        Click(panel->Widgets().connectButton);
        // The reply is delivered after the click, as the answer to the request that the click
        // sends. The status follows only once the link is up.
        Receive(Bytes(protocol::BuildFrame(protocol::FrameCommand::Connect, 1)), kUnit);
        ASSERT_TRUE(RunEventsUntil([&] { return panel->Core().IsConnected(); }, 2s));
        Receive(StatusReply(), kUnit);
        // The Submit rows send back the delays and power-up outputs the window holds, so the
        // status must have been taken over before any action starts.
        ASSERT_TRUE(
            RunEventsUntil([&] { return panel->Core().Monitor().SettingsPending() == 0; }, 2s));
    }

    // Answers every modal dialog the action opens: the named button when it has one, else
    // done(code).
    void AnswerDialogs(const char* button, int code = dialogs::SkinDialog::kIdCancel,
                       std::function<void(dialogs::SkinDialog&)> fill = {}) {
        // Captured by copy, since the hook runs later, when the parameters of this call are gone.
        dialogs::SkinDialog::SetRunHook([=](dialogs::SkinDialog& d) {
            // Runs before the button is pressed, so that text filled in here is part of what OK
            // accepts.
            if (fill) fill(d);
            auto* b = button ? d.findChild<QAbstractButton*>(button) : nullptr;
            if (b) {
                b->click();
            } else {
                d.done(code);
            }
        });
    }

    std::unique_ptr<QTemporaryDir> dir;
    FakeTransport* wire = nullptr;
    std::unique_ptr<app::ControlPanel> panel;
};

// Declared ahead because the table's rows take the fixture by reference and the fixture's Run
// takes a row.
class ActionFrames;

struct ActionCase {
    const char* action;
    bool connected;  // connected to the first unit before the action, else only selected
    std::function<void(ActionFrames&)> act;
    // The frames the action sends, in order; check(sent) for what a row cannot spell out.
    std::vector<std::pair<protocol::Endpoint, std::vector<uint8_t>>> frames;
    // When set, it replaces the comparison with frames altogether, so a row with a check leaves
    // frames empty.
    std::function<void(const std::vector<FakeTransport::Sent>&)> check = {};
};

// The fixture's helpers for the table's rows.
class ActionFrames : public WindowFramesTest {
  public:
    void Run(const ActionCase& c) {
        if (c.connected) {
            ConnectFirst();
        } else {
            ListAndSelect();
        }
        // Drops what listing and connecting sent, so that only frames from the action onwards are
        // judged.
        wire->sent.clear();
        c.act(*this);
        std::vector<FakeTransport::Sent> fromAction;
        // The record is read as soon as the action returns, without waiting: a frame has to be
        // sent during the click or the dialog it opens to be seen here.
        for (const FakeTransport::Sent& s : wire->sent) {
            if (!IsTimerFrame(s)) fromAction.push_back(s);
        }
        if (c.check) {
            c.check(fromAction);
            return;
        }
        // Checked first, and fatal, so that the loop can index both lists; a row with no frames
        // passes only if nothing was sent.
        ASSERT_EQ(fromAction.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fromAction[i].to, c.frames[i].first);
            EXPECT_EQ(fromAction[i].bytes, c.frames[i].second);
        }
    }
    using WindowFramesTest::AnswerDialogs;
    using WindowFramesTest::Click;
    using WindowFramesTest::ClickRow;
    using WindowFramesTest::DoubleClickRow;
    // The rows are lambdas outside the class, so they reach the protected helpers through the
    // public using lines above and the panel through this.
    app::ControlPanel& Panel() { return *panel; }
};

std::vector<ActionCase> ActionCases() {
    using Test = ActionFrames;
    protocol::DelayEntries delays{};
    // The same values as in StatusReply, 1 s for the first entry and one more for each next: an
    // unedited Submit must send back what the unit reported. The power-up flags below match it in
    // the same way.
    for (size_t i = 0; i < delays.size(); ++i) delays[i].seconds = static_cast<int32_t>(i) + 1;
    protocol::PowerUpFlags powerUp{1, 0, 0, 0, 0, 0, 0, 0};
    // Turns a channel number, counted from 1, into an action. The number is held by value because
    // the returned lambda outlives this call.
    const auto channel = [](int n) {
        return
            [n](Test& t) { t.Click(t.Panel().Widgets().channelButtons[protocol::ChannelSlot(n)]); };
    };
    return {
        {"CONNECT",
         false,
         [](Test& t) { t.Click(t.Panel().Widgets().connectButton); },
         {{kToUnit, Bytes(protocol::BuildConnect())}}},
        {"CONNECT while connected: ends the link here only",
         true,
         [](Test& t) { t.Click(t.Panel().Widgets().connectButton); },
         {}},
        {"channel 3 button (off): switch it on",
         true,
         channel(3),
         {{kToUnit, Bytes(protocol::BuildSwitchChannel(3, true))}}},
        {"channel 1 button (on): switch it off",
         true,
         channel(1),
         {{kToUnit, Bytes(protocol::BuildSwitchChannel(1, false))}}},
        {"channel button unconnected: a notice, nothing sent",
         false,
         [](Test& t) {
             // Set before the click, because the notice opens during it and needs its answer
             // ready.
             t.AnswerDialogs(nullptr, dialogs::SkinDialog::kIdOk);
             t.Click(t.Panel().Widgets().channelButtons[0]);
         },
         {}},
        {"delay Submit",
         true,
         [](Test& t) { t.Click(t.Panel().Widgets().submitDelaysButton); },
         {{kToUnit, Bytes(protocol::BuildWriteDelays(delays))}}},
        {"power-up Submit",
         true,
         [](Test& t) { t.Click(t.Panel().Widgets().submitPowerUpButton); },
         {{kToUnit, Bytes(protocol::BuildWritePowerUpOutputs(powerUp))}}},
        {"names dialog OK",
         true,
         [](Test& t) {
             t.AnswerDialogs("ok", dialogs::SkinDialog::kIdOk, [](dialogs::SkinDialog& d) {
                 d.findChild<QLineEdit*>("name1")->setText("Drums");
             });
             t.Click(t.Panel().Widgets().editButton);
         },
         {},
         [](const std::vector<FakeTransport::Sent>& sent) {
             // The count and size checks are fatal, so the fixed offsets below are read only from
             // a frame long enough to hold them.
             ASSERT_EQ(sent.size(), 1u);
             EXPECT_EQ(sent[0].to, kToUnit);
             EXPECT_EQ(sent[0].Letter(), 'K');
             ASSERT_EQ(sent[0].bytes.size(), protocol::kHeaderSize + 128);
             // 128 bytes for eight names give 16 each: the first starts at 13 and the second at 13
             // + 16 = 29. The explicit length 6 keeps the terminator in the comparison, and "CH2"
             // shows that the unedited name went along unchanged.
             EXPECT_EQ(std::string(sent[0].bytes.begin() + 13, sent[0].bytes.begin() + 19),
                       std::string("Drums\0", 6));
             EXPECT_EQ(std::string(sent[0].bytes.begin() + 29, sent[0].bytes.begin() + 33),
                       std::string("CH2\0", 4));
         }},
        {"names dialog Cancel",
         true,
         [](Test& t) {
             t.AnswerDialogs("cancel");
             t.Click(t.Panel().Widgets().editButton);
         },
         {}},
        {"list click on the connected unit: its names",
         true,
         [](Test& t) { t.ClickRow(0); },
         {{kToUnit, Bytes(protocol::BuildGetChannelNames())}}},
        {"list click on a unit not connected", true, [](Test& t) { t.ClickRow(1); }, {}},
        {"device dialog OK: the click's names request, then the settings to all",
         true,
         [](Test& t) {
             t.AnswerDialogs("ok", dialogs::SkinDialog::kIdOk);
             t.DoubleClickRow(0);
         },
         {},
         [](const std::vector<FakeTransport::Sent>& sent) {
             // The order matters: the names request comes from the first click of the double
             // click, the settings only from the dialog's OK.
             ASSERT_EQ(sent.size(), 2u);
             EXPECT_EQ(sent[0].to, kToUnit);
             EXPECT_EQ(sent[0].bytes, Bytes(protocol::BuildGetChannelNames()));
             EXPECT_EQ(sent[1].to, kToAll);
             EXPECT_EQ(sent[1].Letter(), 'F');
             ASSERT_EQ(sent[1].bytes.size(), protocol::kHeaderSize + protocol::UnitInfo::kSize);
             // The unit's own address, little-endian in the frame.
             EXPECT_EQ(std::vector<uint8_t>(sent[1].bytes.begin() + 13 + 64,
                                            sent[1].bytes.begin() + 13 + 68),
                       (std::vector<uint8_t>{5, 0, 0, 10}));
         }},
        {"device dialog Cancel: only the click's names request",
         true,
         [](Test& t) {
             t.AnswerDialogs("cancel");
             t.DoubleClickRow(0);
         },
         {{kToUnit, Bytes(protocol::BuildGetChannelNames())}}},
    };
}

TEST_F(ActionFrames, EachOperatorActionSendsItsFramesAndNothingElse) {
    const std::vector<ActionCase> cases = ActionCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].action);
        // The framework has already set up the first window and tears down the last, so the test
        // does both only between rows. A fatal failure inside Run leaves just that call, and the
        // remaining rows still run.
        if (i > 0) {  // a fresh window per row
            TearDown();
            SetUp();
        }
        Run(cases[i]);
    }
}

// Left alone, a connected window polls its unit every 6th tick and broadcasts discovery every
// 11th; both counted against the ticks the core saw.
TEST_F(WindowFramesTest, TheTimerSendsOnlyItsPollsAndDiscovery) {
    ConnectFirst();
    wire->sent.clear();
    int polls = 0, discoveries = 0;
    // The starting values are read right after the clearing with no events in between, so the
    // counters and the recorded frames cover the same stretch of time.
    int lastPoll = panel->Core().Monitor().PollTicks();
    int lastDiscovery = panel->Core().Directory().DiscoveryTicks();
    const auto sample = [&] {
        // A counter that went down wrapped, and sent, once since the last look.
        const int poll = panel->Core().Monitor().PollTicks();
        const int discovery = panel->Core().Directory().DiscoveryTicks();
        // The comparison adds 1 when the counter has dropped, say from 5 to 0, and 0 otherwise. It
        // can see one wrap per look, so looks must come more often than the shorter period, 6
        // ticks of 50 ms or 300 ms.
        polls += poll < lastPoll;
        discoveries += discovery < lastDiscovery;
        lastPoll = poll;
        lastDiscovery = discovery;
    };
    RunEventsUntil(
        [&] {
            // Sampling happens inside the condition, so it is repeated for as long as the loop
            // waits. Three discoveries take at most about 33 ticks, 1.65 s, well within the limit.
            sample();
            return discoveries >= 3;
        },
        5s, 5ms);
    sample();
    ASSERT_EQ(discoveries, 3);
    // Three full discovery periods are 33 ticks, room for five polls at 5 × 6 = 30.
    EXPECT_GE(polls, 5);
    int sentPolls = 0, sentDiscoveries = 0;
    for (const FakeTransport::Sent& s : wire->sent) {
        ASSERT_TRUE(IsTimerFrame(s))
            << "letter " << s.Letter() << " to " << s.to.address.ToDotted();
        (s.IsDiscovery() ? sentDiscoveries : sentPolls)++;
    }
    // Equality works both ways: each wrap must have sent its frame, and no frame may have gone out
    // without a wrap.
    EXPECT_EQ(sentPolls, polls);
    EXPECT_EQ(sentDiscoveries, discoveries);
    EXPECT_TRUE(panel->Core().IsConnected());
}

}  // namespace
