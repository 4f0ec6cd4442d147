// Where requests meant for one unit go: never to an address that reaches many, and after the
// unit when it moves.
#include <gtest/gtest.h>

#include "PanelFakes.h"
#include "panel/UnitDirectory.h"

namespace quarventa::panel::testing {
namespace {

class TargetTest : public ::testing::Test {
  protected:
    void SetUp() override { h.core.Initialise(""); }

    // Setting the text and telling the core about it are separate calls; both are needed for a
    // typed address to take effect.
    void Type(const char* address) {
        h.view.SetIpAddress(Address(address));
        h.core.OnIpFieldChanged();
    }
    // Unit one reports first and takes row 0, which is why the tests reach it with Select(0).
    void ListUnits() {
        h.Feed(Report(one), "10.0.0.1");
        h.Feed(Report({2, 2, 2}, "10.0.0.2", "two"), "10.0.0.2");
    }
    // Unit one's report from another address: same identity, same MAC.
    std::vector<uint8_t> OneAt(const char* address) const {
        // Changes a copy, so the record shared by the tests keeps its first address.
        protocol::UnitInfo moved = one;
        moved.ipAddress = HostAddress(address);
        return Report(moved);
    }

    PanelHarness h;
    const protocol::UnitInfo one = ReportRecord({1, 1, 1}, "10.0.0.1", "one");
};

struct RefusedCase {
    const char* address;
    bool refused;
};

class ConnectTarget : public TargetTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ConnectTarget, ConnectGoesOnlyToTheAddressOfOneUnit) {
    Type(GetParam().address);
    // Drops whatever was sent during start-up and typing, so the checks below see only what
    // OnConnect sends.
    h.sender.sent.clear();
    h.core.OnConnect();
    if (GetParam().refused) {
        EXPECT_TRUE(h.sender.sent.empty());
        ASSERT_EQ(h.view.messages.size(), 1u);
        EXPECT_EQ(h.view.messages[0],
                  std::make_pair(std::string("Invalid ip address!"), std::string("Warning")));
    } else {
        EXPECT_TRUE(h.view.messages.empty());
        ASSERT_EQ(h.sender.sent.size(), 1u);
        EXPECT_EQ(h.sender.Last().Letter(), 'A');
        EXPECT_EQ(h.sender.Last().host, GetParam().address);
    }
    // Holds for accepted addresses too: the request has gone out, but no reply has been fed, and
    // sending alone does not connect.
    EXPECT_FALSE(h.core.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ConnectTarget,
    ::testing::Values(RefusedCase{"255.255.255.255", true}, RefusedCase{kOwnBroadcast, true},
                      RefusedCase{"0.0.0.0", true}, RefusedCase{"224.0.0.1", true},
                      RefusedCase{"239.255.255.250", true}, RefusedCase{"10.9.8.20", false},
                      RefusedCase{"10.9.9.255", false},  // not a network of this machine
                      RefusedCase{"223.255.255.254", false}, RefusedCase{"240.0.0.1", false}),
    [](const auto& row) { return CaseName(row.param.address, row.index); });

TEST_F(TargetTest, BlankAddressIsRefusedToo) {
    h.view.ipBlank = true;
    h.core.OnIpFieldChanged();
    h.core.OnConnect();
    // Frames leaves discovery out, so start-up discovery does not disturb this check.
    EXPECT_TRUE(h.sender.Frames().empty());
    EXPECT_EQ(h.view.messages.size(), 1u);
}

// Connects properly first and then types each address that reaches many units, so polls, channel,
// power-up, delay and name requests all have a live connection that would otherwise send them.
TEST_F(TargetTest, NothingMeantForOneUnitGoesToABroadcastWhileConnected) {
    Type("10.9.8.20");
    h.Connect("10.9.8.20");
    ASSERT_TRUE(h.core.IsConnected());
    for (const char* address : {"255.255.255.255", kOwnBroadcast, "224.0.0.9"}) {
        SCOPED_TRACE(address);
        Type(address);
        h.sender.sent.clear();
        h.Ticks(12);  // two polls' worth
        h.view.channelChecked[3] = false;
        h.core.OnChannelButton(3);
        h.core.OnSubmitPowerUp();
        h.core.OnSubmitDelays();
        h.view.namesDialog = [](const ChannelNameTexts& shown) {
            ChannelNameTexts names = shown;
            // Changes one name, so that the dialog returns an edit and not just what it was shown.
            names[0] = "XH1";
            return std::optional(names);
        };
        h.core.OnEditNames();
        EXPECT_TRUE(h.sender.Frames().empty());
        EXPECT_GE(h.sender.DiscoveryCount(), 1);  // discovery is meant for every unit
        // Only sending is held back; the connection itself survives.
        EXPECT_TRUE(h.core.IsConnected());
    }
    // Typing the unit's address again is enough for polling to resume, without another OnConnect.
    // Six ticks cover one poll, the 'H' frame.
    Type("10.9.8.20");
    h.Ticks(6);
    EXPECT_EQ(h.sender.Last().Letter(), 'H');
    EXPECT_EQ(h.sender.Last().host, "10.9.8.20");
}

TEST_F(TargetTest, TheLampIsDarkWhileTheFieldHoldsNoAddressOfOneUnit) {
    Type("10.9.8.20");
    h.Connect("10.9.8.20");
    ASSERT_EQ(h.view.lampState, 1);
    for (const char* address : {kOwnBroadcast, "255.255.255.255", "0.0.0.0", "224.0.0.9"}) {
        SCOPED_TRACE(address);
        Type(address);
        EXPECT_EQ(h.view.lampState, 0) << "nothing is polled, so nothing is shown as live";
        // The lamp lights again at once, before any tick or reply, because the connection was
        // never ended.
        Type("10.9.8.20");
        EXPECT_EQ(h.view.lampState, 1);
    }
    // On a connected core OnConnect disconnects. An ordinary address typed after that must leave
    // the lamp dark.
    h.core.OnConnect();  // disconnect
    Type("10.9.8.21");
    EXPECT_EQ(h.view.lampState, 0) << "typing does not connect";
}

TEST_F(TargetTest, TheConnectionFollowsItsUnitToANewAddress) {
    ListUnits();
    h.Select(0);
    h.Connect("10.0.0.1");
    // The MAC and identity are unit one's and only the address is new. Target, field text,
    // connected mark and polling must all move together, or the panel would show one unit and poll
    // another address.
    h.Feed(OneAt("10.0.0.9"), "10.0.0.9");
    EXPECT_EQ(h.core.TargetAddress(), "10.0.0.9");
    EXPECT_EQ(h.view.IpText(), "10.0.0.9");
    EXPECT_TRUE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 1);
    EXPECT_EQ(h.core.Directory().GetConnectedMark(Address("10.0.0.9")), 1);
    h.Ticks(6);
    EXPECT_EQ(h.sender.Last().Letter(), 'H');
    EXPECT_EQ(h.sender.Last().host, "10.0.0.9");
    // A reply from the new address is accepted as the target's own, and its payload value 5
    // reaches the view.
    h.Feed(Reply('H', 0, StatusPayload(0x80, 5)), "10.0.0.9");
    EXPECT_EQ(h.view.unitIdText, "5");

    // Heard no more: its expiry ends the connection, the other unit answering all along.
    for (int i = 0; i < 4; ++i) {
        // Four rounds of 50 ticks and one more make 201 without a word from unit one. Unit two
        // reports after each round and so keeps its row, which shows that another unit's traffic
        // does not hold the connection open.
        h.Ticks(50);
        h.Feed(Report({2, 2, 2}, "10.0.0.2", "two"), "10.0.0.2");
    }
    h.Ticks(1);
    EXPECT_EQ(h.view.UnitRowCount(), 1);
    EXPECT_FALSE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 0);
}

TEST_F(TargetTest, RepliesFromTheNewAddressCountInTheSameDrain) {
    ListUnits();
    h.Select(0);
    h.Connect("10.0.0.1");
    const std::vector<uint8_t> report = OneAt("10.0.0.9");
    const std::vector<uint8_t> status = Reply('H', 0, StatusPayload(0x80, 5));
    // The order matters: the status comes from an address that becomes the target only once the
    // report before it has been handled. Following the move after the whole drain would lose that
    // status.
    h.Queue(report, "10.0.0.9");
    h.Queue(status, "10.0.0.9");
    EXPECT_EQ(h.Drain(), 2u);
    EXPECT_EQ(h.view.unitIdText, "5");
}

struct MoveCase {
    const char* what;
    bool connected;       // connected before the move, else only selected
    bool sameMac;         // the moved report carries unit one's MAC
    bool otherUnitMoves;  // unit two moves instead
    bool follows;
};

class Moves : public TargetTest, public ::testing::WithParamInterface<MoveCase> {};

// Following needs the target's own identity and MAC together. Whether or not the move is followed,
// the connection state stays as it was before.
TEST_P(Moves, OnlyTheTargetsOwnUnitIsFollowed) {
    const MoveCase& c = GetParam();
    ListUnits();
    h.Select(0);
    if (c.connected) h.Connect("10.0.0.1");
    protocol::UnitInfo moved = c.otherUnitMoves ? ReportRecord({2, 2, 2}, "10.0.0.2", "two") : one;
    moved.ipAddress = HostAddress("10.0.0.9");
    // Flipping one bit guarantees a different MAC while the identity stays the same, so the report
    // looks like unit one but must not be followed.
    if (!c.sameMac) moved.mac[0] ^= 0x40;
    h.Feed(Report(moved), "10.0.0.9");
    EXPECT_EQ(h.core.TargetAddress(), c.follows ? "10.0.0.9" : "10.0.0.1");
    EXPECT_EQ(h.core.IsConnected(), c.connected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Moves,
                         ::testing::Values(MoveCase{"connected", true, true, false, true},
                                           MoveCase{"onlySelected", false, true, false, true},
                                           MoveCase{"otherMac", true, false, false, false},
                                           MoveCase{"otherUnit", true, true, true, false}),
                         [](const auto& row) { return std::string(row.param.what); });

// The address is typed and connected before any report has named its unit. The listing that comes
// later must still tie the target to that unit, or the move would go unnoticed.
TEST_F(TargetTest, AUnitListedAfterItsAddressWasTypedIsFollowedToo) {
    Type("10.0.0.1");
    h.Connect("10.0.0.1");
    ListUnits();
    h.Feed(OneAt("10.0.0.9"), "10.0.0.9");
    EXPECT_EQ(h.core.TargetAddress(), "10.0.0.9");
    EXPECT_TRUE(h.core.IsConnected());
}

TEST_F(TargetTest, AMoveToABroadcastAddressIsNotFollowed) {
    ListUnits();
    h.Select(0);
    h.Connect("10.0.0.1");
    h.Feed(OneAt("255.255.255.255"), "10.0.0.1");
    EXPECT_EQ(h.core.TargetAddress(), "10.0.0.1");
}

}  // namespace
}  // namespace quarventa::panel::testing
