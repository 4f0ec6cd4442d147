#include <gtest/gtest.h>

#include <cstring>

#include "PanelFakes.h"

namespace quarventa::panel::testing {
namespace {

class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override { h.core.Initialise(""); }

    void ListUnits() {
        h.Feed(Report({1, 1, 1}, "10.0.0.1", "one"), "10.0.0.1");
        h.Feed(Report({2, 2, 2}, "10.0.0.2", "two"), "10.0.0.2");
    }
    void Status(const std::vector<uint8_t>& payload, const char* from) {
        h.Feed(Reply('H', 0, payload), from);
    }

    PanelHarness h;
};

// A press does not toggle while no acknowledgement has come, so two presses give two 'A' requests
// and the lamp stays at 0. The 13 bytes are a bare header with no payload.
TEST_F(ConnectionTest, ConnectSendsOneRequestPerPressUntilAcknowledged) {
    h.core.OnConnect();
    h.core.OnConnect();
    EXPECT_EQ(h.sender.Count('A'), 2);
    EXPECT_EQ(h.sender.Last().host, kTarget);
    EXPECT_EQ(h.sender.Last().bytes.size(), 13u);
    EXPECT_FALSE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 0);

    h.Connect();
    EXPECT_TRUE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 1);
    EXPECT_EQ(h.sender.Last().Letter(), 'L');  // names asked for at once
    EXPECT_EQ(h.sender.Last().host, kTarget);
}

// Disconnecting sends nothing, which the unchanged send count shows. It clears the lamp and the
// channel checks but leaves the IDs, delays and power-up boxes. The view counts delays from 0 and
// power-up boxes from 1, so delays[1] is the second value, 20, while powerUp[1] is the first flag.
TEST_F(ConnectionTest, DisconnectIsLocalAndKeepsTheDisplays) {
    h.Connect();
    Status(StatusPayload(0xFF, 4, {3}, {10, 20}, {1}), kTarget);
    ASSERT_EQ(h.view.CheckedChannelCount(), 8);
    const size_t sent = h.sender.sent.size();
    h.core.OnConnect();
    EXPECT_FALSE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 0);
    EXPECT_EQ(h.view.CheckedChannelCount(), 0);
    EXPECT_EQ(h.sender.sent.size(), sent);
    EXPECT_EQ(h.view.unitIdText, "4");
    EXPECT_EQ(h.view.connectIdsText, "3 ");
    EXPECT_EQ(h.view.delays[1], "20");
    EXPECT_TRUE(h.view.powerUp[1]);
}

// What becomes of one CONNECT press, said beside the lamp without a box in the way; the press
// stays one Connect frame whatever comes back.
struct ConnectOutcomeCase {
    const char* what;
    int ackArgument;  // -1: nothing comes back
    const char* notice;
    int lamp;
};

class ConnectOutcomes : public ConnectionTest,
                        public ::testing::WithParamInterface<ConnectOutcomeCase> {};

TEST_P(ConnectOutcomes, AreSaidBesideTheLampAndTheFramesStayOne) {
    const ConnectOutcomeCase& c = GetParam();
    h.core.OnConnect();
    h.Ticks(19);  // just under the second the press is waited for
    EXPECT_EQ(h.view.connectionNotice, "");
    if (c.ackArgument >= 0) h.Feed(Reply('A', static_cast<uint16_t>(c.ackArgument), {}), kTarget);
    h.Ticks(21);
    EXPECT_EQ(h.view.connectionNotice, c.notice);
    EXPECT_EQ(h.view.lampState, c.lamp);
    EXPECT_EQ(h.sender.Count('A'), 1);
    EXPECT_TRUE(h.view.messages.empty());

    h.core.OnConnect();  // pressed again: the next outcome is awaited afresh
    if (c.lamp == 0) {
        EXPECT_EQ(h.view.connectionNotice, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectOutcomes,
    ::testing::Values(ConnectOutcomeCase{"unanswered", -1, "No answer from 192.168.1.250", 0},
                      ConnectOutcomeCase{"refused", 0, "192.168.1.250 refused the connection", 0},
                      ConnectOutcomeCase{"accepted", 1, "", 1}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(ConnectionTest, ALateAnswerFromAnotherAddressIsNotSaidForTheTarget) {
    ListUnits();
    h.Select(0);
    h.core.OnConnect();
    h.Select(1);  // another target before the wait is over
    h.Feed(Reply('A', 0, {}), "10.0.0.1");
    h.Ticks(40);
    EXPECT_EQ(h.view.connectionNotice, "");
}

TEST_F(ConnectionTest, ATargetThatFallsSilentLeavesNoValuesLookingLive) {
    ListUnits();
    h.Select(0);
    h.Connect("10.0.0.1");
    Status(StatusPayload(0xA0, 5, {2, 0, 9}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 2}), "10.0.0.1");
    ASSERT_EQ(h.view.delays[7], "8");
    h.Ticks(201);  // its row expires
    ASSERT_FALSE(h.core.IsConnected());
    EXPECT_EQ(h.view.connectionNotice, "10.0.0.1 stopped answering");
    EXPECT_EQ(h.view.unitIdText, "");
    EXPECT_EQ(h.view.connectIdsText, "");
    for (const auto& d : h.view.delays) EXPECT_EQ(d, "0");
    for (bool on : h.view.powerUp) EXPECT_FALSE(on);
    EXPECT_EQ(h.view.CheckedChannelCount(), 0);

    // Back and connected: its values come with the first reply, as after a selection.
    h.Feed(Report({1, 1, 1}, "10.0.0.1", "one"), "10.0.0.1");
    h.Connect("10.0.0.1");
    EXPECT_EQ(h.view.connectionNotice, "");
    Status(StatusPayload(0xA0, 5, {2, 0, 9}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 2}), "10.0.0.1");
    EXPECT_EQ(h.view.delays[7], "8");
    EXPECT_TRUE(h.view.powerUp[1]);
}

// One run of the timer: how many ticks pass, and how many 'H' polls and discovery broadcasts must
// have gone out by then.
struct TimingCase {
    bool connected;
    int ticks;
    int polls;
    int discoveries;
};

class TimerSteps : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimerSteps, PollEverySixthTickWhileConnectedDiscoveryEveryEleventh) {
    const TimingCase& c = GetParam();
    PanelHarness h;
    h.core.Initialise("");
    if (c.connected) h.Connect();
    h.Ticks(c.ticks);
    EXPECT_EQ(h.sender.Count('H'), c.polls);
    EXPECT_EQ(h.sender.DiscoveryCount(), c.discoveries);
    // This covers the requests sent while connecting too: they and the polls go to the target,
    // discovery goes to broadcast, and the port is the same for both.
    for (const auto& d : h.sender.sent) {
        EXPECT_EQ(d.host, d.IsDiscovery() ? "255.255.255.255" : kTarget);
        EXPECT_EQ(d.port, 1202);
    }
}

// The rows sit on either side of each period: 5 ticks give no poll and 6 give one, 10 give no
// discovery and 11 give one. At tick 66 both fall due together and neither displaces the other: 66
// / 6 = 11 polls, 66 / 11 = 6 discoveries. Without a connection the polls stop but discovery goes
// on.
INSTANTIATE_TEST_SUITE_P(Ticks, TimerSteps,
                         ::testing::Values(TimingCase{true, 5, 0, 0}, TimingCase{true, 6, 1, 0},
                                           TimingCase{true, 10, 1, 0}, TimingCase{true, 11, 1, 1},
                                           TimingCase{true, 66, 11, 6},
                                           TimingCase{false, 66, 0, 6}),
                         [](const auto& row) {
                             return CaseName((row.param.connected ? "connected" : "idle") +
                                                 std::to_string(row.param.ticks),
                                             row.index);
                         });

// The target's longest silence while connected is 100 + 60 = 160 ticks, which it survives. The
// other unit is silent for 4 * 60 = 240 ticks and loses its row without touching the connection.
TEST_F(ConnectionTest, OnlyTheTargetsExpiryEndsTheConnection) {
    h.Feed(Report({1, 1, 1}, kTarget, "target"));
    h.Ticks(100);
    h.Feed(Report({2, 2, 2}, "10.0.0.2", "other"));
    h.Connect();
    ASSERT_EQ(h.core.Directory().Slot(0).connectedMark, 1);
    // Keep the target answering while the other falls silent.
    for (int i = 0; i < 4; ++i) {
        h.Ticks(60);
        h.Feed(Report({1, 1, 1}, kTarget, "target"));
    }
    ASSERT_EQ(h.view.UnitRowCount(), 1);
    EXPECT_TRUE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 1);

    // With no further report from the target, 201 ticks are enough to drop its row, and the
    // connection ends with it.
    h.Ticks(201);
    EXPECT_EQ(h.view.UnitRowCount(), 0);
    EXPECT_FALSE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 0);
}

// The mark outlives a change of selection: choosing unit 1, which has none, shows as disconnected,
// and going back to unit 0 restores the connection without a new 'A' request. The names are asked
// for again, hence one more 'L'.
TEST_F(ConnectionTest, SelectingAMarkedUnitConnectsAtOnce) {
    ListUnits();
    h.Select(0);
    EXPECT_EQ(h.core.TargetAddress(), "10.0.0.1");
    h.Connect("10.0.0.1");
    h.Select(1);
    EXPECT_FALSE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 0);

    const int connects = h.sender.Count('A');
    const int nameRequests = h.sender.Count('L');
    h.Select(0);
    EXPECT_TRUE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 1);
    EXPECT_EQ(h.sender.Count('A'), connects);
    EXPECT_EQ(h.sender.Count('L'), nameRequests + 1);
    EXPECT_EQ(h.view.IpText(), "10.0.0.1");
}

TEST_F(ConnectionTest, SelectionClearsTheDisplaysAndReloadsThemFromTheNextReply) {
    ListUnits();
    h.Select(0);
    h.Connect("10.0.0.1");
    const auto status = StatusPayload(0xA0, 5, {2, 0, 9}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 2});
    Status(status, "10.0.0.1");
    ASSERT_EQ(h.view.delays[7], "8");

    h.Select(0);  // the row of the connected unit
    EXPECT_TRUE(h.core.IsConnected());
    EXPECT_EQ(h.view.connectIdsText, "");
    EXPECT_EQ(h.view.unitIdText, "");  // blank until the unit says its ID
    for (const auto& d : h.view.delays) EXPECT_EQ(d, "0");
    EXPECT_EQ(h.view.CheckedChannelCount(), 0);
    EXPECT_FALSE(h.view.powerUp[1]);

    Status(status, "10.0.0.1");  // equal to the reply before, still decoded
    EXPECT_EQ(h.view.unitIdText, "5");
    EXPECT_EQ(h.view.connectIdsText, "2 9 ");
    EXPECT_TRUE(h.view.channelChecked[1]);
    EXPECT_TRUE(h.view.channelChecked[3]);
    EXPECT_EQ(h.view.CheckedChannelCount(), 2);
    EXPECT_EQ(h.view.delays[0], "1");
    EXPECT_TRUE(h.view.powerUp[1]);
    EXPECT_FALSE(h.view.powerUp[3]);  // only 1 counts as on
}

// The value 33 stands for an edit in progress. A selection handled as usual would have reset it to
// 0.
TEST_F(ConnectionTest, ClickWithoutSelectionChangesNothing) {
    ListUnits();
    h.Select(0);
    h.view.delays[2] = "33";
    const size_t sent = h.sender.sent.size();
    h.Select(-1);
    EXPECT_EQ(h.view.delays[2], "33");
    EXPECT_EQ(h.core.TargetAddress(), "10.0.0.1");
    EXPECT_EQ(h.sender.sent.size(), sent);
}

// The first status fills the delay edits and ends the pending state. Later replies still update
// the channels (0x01 is channel 8) but no longer the edits, so 250 stays and the unit's 120 is not
// shown.
TEST_F(ConnectionTest, SettingsLoadOnceThenTheOperatorsEditsStay) {
    h.Connect();
    Status(StatusPayload(0x00, 1, {1}, {100}, {}), kTarget);
    EXPECT_EQ(h.view.delays[0], "100");
    EXPECT_EQ(h.core.Monitor().SettingsPending(), 0);
    h.view.delays[0] = "250";
    Status(StatusPayload(0x01, 1, {1}, {120}, {}), kTarget);
    EXPECT_TRUE(h.view.channelChecked[8]);
    EXPECT_EQ(h.view.delays[0], "250");
}

// Even the selected unit's own reply is passed over when its 76 bytes are all zero, and the
// settings go on waiting for a reply that is decoded.
TEST_F(ConnectionTest, ZeroStatusAfterSelectionIsNotDecodedAndSettingsStayPending) {
    ListUnits();
    h.Select(0);
    h.view.unitIdText = "untouched";
    Status(std::vector<uint8_t>(76, 0), kTarget);
    Status(std::vector<uint8_t>(76, 0), "10.0.0.1");
    EXPECT_EQ(h.view.unitIdText, "untouched");
    EXPECT_EQ(h.core.Monitor().SettingsPending(), 1);
}

// The disconnect cleared channel 1's check. If the second status were skipped for being equal to
// the first, the check would stay off. The new acknowledgement also makes the settings load again,
// so the 7 gives way to 42.
TEST_F(ConnectionTest, AcknowledgementAfterDisconnectReloadsEqualStatus) {
    const auto status = StatusPayload(0x80, 3, {1}, {42}, {});
    h.Connect();
    Status(status, kTarget);
    h.core.OnConnect();
    ASSERT_FALSE(h.view.channelChecked[1]);
    h.view.delays[0] = "7";
    h.Connect();
    Status(status, kTarget);
    EXPECT_TRUE(h.view.channelChecked[1]);
    EXPECT_EQ(h.view.delays[0], "42");
}

struct CascadeCase {
    std::vector<uint8_t> ids;
    const char* text;
};

class ConnectIds : public ::testing::TestWithParam<CascadeCase> {};

// The status is decoded although no connection was made. The first ID is shown even when it is 0,
// later ones only when non-zero, and a space follows each shown ID. The last row puts an ID in the
// sixteenth place to show that the list is read that far.
TEST_P(ConnectIds, FirstAlwaysOthersWhenSet) {
    PanelHarness h;
    h.core.Initialise("");
    h.Feed(Reply('H', 0, StatusPayload(0x10, 200, GetParam().ids)));
    EXPECT_EQ(h.view.connectIdsText, GetParam().text);
    EXPECT_EQ(h.view.unitIdText, "200");
}

INSTANTIATE_TEST_SUITE_P(
    Cascade, ConnectIds,
    ::testing::Values(CascadeCase{{3, 0, 7, 0}, "3 7 "}, CascadeCase{{}, "0 "},
                      CascadeCase{{0, 5}, "0 5 "},
                      CascadeCase{{255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "255 1 "}),
    [](const auto& row) { return CaseName(row.param.text, row.index); });

// The block is eight slots of 16 bytes. A caption takes at most 15 of them, so a slot filled with
// 16 'Z' shows 15, while the stored block keeps the sixteenth.
TEST_F(ConnectionTest, NamesReplySetsTheCaptions) {
    std::vector<uint8_t> names(128);
    for (int i = 0; i < 8; ++i) {
        const std::string n = "Out " + std::to_string(i + 1);
        std::memcpy(names.data() + 16 * i, n.data(), n.size());
    }
    std::memset(names.data() + 16 * 7, 'Z', 16);  // a unit that fills the whole slot
    h.Feed(Reply('L', 0, names));
    EXPECT_EQ(h.view.captions[1], "Out 1");
    EXPECT_EQ(h.view.captions[7], "Out 7");
    EXPECT_EQ(h.view.captions[8], std::string(15, 'Z'));
    EXPECT_EQ(h.core.ChannelNames().bytes[16 * 7 + 15], 'Z');  // stored as sent

    // 0xFF first: "CH1".."CH8" over the start of each slot, the rest keeps its bytes.
    std::vector<uint8_t> none(128, 0x11);
    // The rest of this reply is 0x11, and none of that may reach the stored block: byte 4 of slot
    // 1 must still be the '2' from the earlier "Out 2".
    none[0] = 0xFF;
    h.Feed(Reply('L', 0, none));
    for (size_t c = 1; c <= 8; ++c) EXPECT_EQ(h.view.captions[c], "CH" + std::to_string(c));
    EXPECT_EQ(h.core.ChannelNames().bytes[16 * 1 + 4], '2');  // "Out 2" tail survives
    EXPECT_EQ(h.core.ChannelNames().bytes[16 * 7 + 4], 'Z');
}

// Unlike a selection, an address edit keeps the connection up and takes the mark along to the unit
// at the new address. The next poll, six ticks on, already goes there.
TEST_F(ConnectionTest, EditingTheAddressRedirectsRequestsAndMovesTheMark) {
    ListUnits();
    h.Select(0);
    h.Connect("10.0.0.1");
    h.view.SetIpAddress(Address("10.0.0.2"));
    h.core.OnIpFieldChanged();
    EXPECT_TRUE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 1);
    h.Ticks(6);
    EXPECT_EQ(h.sender.Last().Letter(), 'H');
    EXPECT_EQ(h.sender.Last().host, "10.0.0.2");

    h.core.OnConnect();  // disconnect clears the new address's mark, not the old unit's
    EXPECT_EQ(h.core.Directory().Slot(0).connectedMark, 1);
    // Unit 0 was never disconnected itself, so its mark remains and selecting it connects at once.
    h.Select(0);
    EXPECT_TRUE(h.core.IsConnected());
}

}  // namespace
}  // namespace quarventa::panel::testing
