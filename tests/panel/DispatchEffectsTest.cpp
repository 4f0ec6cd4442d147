// What each received datagram changes in the window, fed as the receiver hands it over.
#include <gtest/gtest.h>

#include "PanelFakes.h"
#include "protocol/Requests.h"

namespace quarventa::panel::testing {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t value) {
    return std::vector<uint8_t>(n, value);
}

// Only the first slot gets text; the other seven stay zero. The text has to fit in the 128 bytes,
// as the copy does not check.
std::vector<uint8_t> Names(const char* first) {
    std::vector<uint8_t> p(128);
    std::memcpy(p.data(), first, std::strlen(first));
    return p;
}

// One datagram with its sender and source port, followed by everything the window may show because
// of it. The expectations are spelled out in full so that a side effect on another part fails the
// row.
struct DispatchCase {
    const char* what;
    std::vector<uint8_t> datagram;
    const char* from;
    int port;
    int toggles;
    int rows;  // unit list rows afterwards
    bool connected;
    bool statusShown;  // unit ID text written
    bool namesShown;   // caption of channel 1 changed
    bool notice;       // submit notice at the next tick
};

class DispatchEffects : public ::testing::TestWithParam<DispatchCase> {};

// The harness is new for each row, so one datagram accounts for all that changed. An ID text that
// is no longer empty means a status was decoded, and a first caption other than "CH1" means names
// were taken. The notice is checked last because it opens on the tick and not on arrival.
TEST_P(DispatchEffects, ChangeOnlyWhatTheFrameIsFor) {
    const DispatchCase& c = GetParam();
    PanelHarness h;
    h.core.Initialise("");
    h.Feed(c.datagram, c.from, c.port);
    EXPECT_EQ(h.view.activityLights, c.toggles);
    EXPECT_EQ(h.view.UnitRowCount(), c.rows);
    EXPECT_EQ(h.core.IsConnected(), c.connected);
    EXPECT_EQ(!h.view.unitIdText.empty(), c.statusShown);
    EXPECT_EQ(h.view.captions[1] != "CH1", c.namesShown);
    h.Ticks(1);
    EXPECT_EQ(!h.view.messages.empty(), c.notice);
}

// A sender that is not the target: its reports make a row, but its acknowledgements, status and
// names must be ignored.
const char* kOther = "192.168.1.77";

// The activity light toggles for frames that are refused as well; of these rows, only the one from
// port 1203 leaves it alone. Lengths must match exactly: reports of 99 and 101 bytes make no row,
// a 56-byte status is not decoded, and names announced as 127 bytes are not taken. An 'A'
// acknowledgement connects only with argument 1 and from the target. 'I' and 'J' with argument 1
// raise the submit notice, while replies to 'E' and 'K' do not.
INSTANTIATE_TEST_SUITE_P(
    Frames, DispatchEffects,
    ::testing::Values(
        DispatchCase{"report", Report({1, 2, 3}, kOther), kOther, 1202, 1, 1, false, false, false,
                     false},
        DispatchCase{"report99", Reply('0', 0, Bytes(99, 1)), kOther, 1202, 1, 0, false, false,
                     false, false},
        DispatchCase{"report101", Reply('0', 0, Bytes(101, 1)), kOther, 1202, 1, 0, false, false,
                     false, false},
        DispatchCase{"ack", Reply('A', 1, {}), kTarget, 1202, 1, 0, true, false, false, false},
        DispatchCase{"ackArg0", Reply('A', 0, {}), kTarget, 1202, 1, 0, false, false, false, false},
        DispatchCase{"ackArg2", Reply('A', 2, {}), kTarget, 1202, 1, 0, false, false, false, false},
        DispatchCase{"ackOther", Reply('A', 1, {}), kOther, 1202, 1, 0, false, false, false, false},
        DispatchCase{"status", Reply('H', 0, StatusPayload(0x80)), kTarget, 1202, 1, 0, false, true,
                     false, false},
        DispatchCase{"status56", Reply('H', 0, Bytes(56, 1)), kTarget, 1202, 1, 0, false, false,
                     false, false},
        DispatchCase{"statusOther", Reply('H', 0, StatusPayload(0x80)), kOther, 1202, 1, 0, false,
                     false, false, false},
        DispatchCase{"names", Reply('L', 0, Names("Amp")), kTarget, 1202, 1, 0, false, false, true,
                     false},
        DispatchCase{"names127", Reply('L', 0, Names("Amp"), 127), kTarget, 1202, 1, 0, false,
                     false, false, false},
        DispatchCase{"namesOther", Reply('L', 0, Names("Amp")), kOther, 1202, 1, 0, false, false,
                     false, false},
        DispatchCase{"delaysAck", Reply('I', 1, {}), kTarget, 1202, 1, 0, false, false, false,
                     true},
        DispatchCase{"powerUpAck", Reply('J', 1, {}), kTarget, 1202, 1, 0, false, false, false,
                     true},
        DispatchCase{"delaysArg0", Reply('I', 0, {}), kTarget, 1202, 1, 0, false, false, false,
                     false},
        DispatchCase{"ackOfOther", Reply('J', 1, {}), kOther, 1202, 1, 0, false, false, false,
                     false},
        DispatchCase{"switchReply", Reply('E', 1, {}), kTarget, 1202, 1, 0, false, false, false,
                     false},
        DispatchCase{"namesWriteReply", Reply('K', 1, Bytes(128, 1)), kTarget, 1202, 1, 0, false,
                     false, false, false},
        DispatchCase{"noMagic", Bytes(20, 0x41), kTarget, 1202, 1, 0, false, false, false, false},
        DispatchCase{"otherController",
                     std::vector<uint8_t>{'G', 'e', 't', 'K', 'o', 'r', 'v', 'a', 'n', 'e', 'D',
                                          'e', 'v', 'I', 'n', 'f', 'o'},
                     kOther, 1202, 1, 0, false, false, false, false},
        DispatchCase{"port1203", Reply('A', 1, {}), kTarget, 1203, 0, 0, false, false, false,
                     false}),
    [](const auto& row) { return std::string(row.param.what); });

// The header's announced length is held against the bytes that came. The panel is first put into a
// state with all eight channels on, so that a short frame read as zeros would show.
TEST(DispatchEffectsTest, TruncatedFramesChangeNothing) {
    PanelHarness h;
    h.core.Initialise("");
    h.Feed({0x5A, 0x5A, 0x41, 0x01});  // a connect ack cut short after its argument
    EXPECT_FALSE(h.core.IsConnected());
    h.Connect();
    h.Feed(Reply('H', 0, StatusPayload(0xFF, 9)));
    ASSERT_EQ(h.view.CheckedChannelCount(), 8);
    h.Feed(Reply('H', 0, {}, 76));  // 13 bytes announcing 76: not "every channel off"
    EXPECT_EQ(h.view.CheckedChannelCount(), 8);
    EXPECT_EQ(h.view.unitIdText, "9");
    // The remembered status has to survive as well as the display; byte 16 holds the channel bits.
    EXPECT_EQ(h.core.Monitor().LastStatus()[16], 0xFF);
    h.Feed(Reply('L', 0, {}, 128));  // 13 bytes announcing 128: not eight blank captions
    EXPECT_EQ(h.view.captions[1], "CH1");
    // Five datagrams came in, counting the acknowledgement from Connect, so the short ones still
    // count as activity.
    EXPECT_EQ(h.view.activityLights, 5);
}

// The sender's address decides, before the content is looked at: even a well-formed report from
// the panel's own address makes no row and no light. From foreign addresses the same text and a
// report both toggle the light, and the report adds the row.
TEST(DispatchEffectsTest, TheControllersOwnDatagramsAreNoActivity) {
    PanelHarness h;
    h.core.Initialise("");
    const std::string discovery(protocol::kDiscoveryRequest);
    const std::vector<uint8_t> text(discovery.begin(), discovery.end());
    h.Feed(text, kOwnAddress);  // our own broadcast, come back
    h.Feed(text, "127.0.0.1");
    h.Feed(Report({1, 2, 3}, kOwnAddress), kOwnAddress);
    EXPECT_EQ(h.view.activityLights, 0);
    EXPECT_EQ(h.view.UnitRowCount(), 0);
    h.Feed(text, "10.9.8.8");  // another controller
    h.Feed(Report({1, 2, 3}, "10.9.8.9"), "10.9.8.9");
    EXPECT_EQ(h.view.activityLights, 2);
    EXPECT_EQ(h.view.UnitRowCount(), 1);
}

// The list of own addresses is held between refreshes, so a burst of 50 datagrams costs no read.
// The price is that a newly taken address counts as a foreign sender until the refresh: 50 toggles
// before it, none after.
TEST(DispatchEffectsTest, OwnAddressesAreReadAgainEverySecondNotPerDatagram) {
    PanelHarness h;
    h.core.Initialise("");
    const int reads = h.interfaces.reads;
    h.interfaces.own.push_back(HostAddress("10.7.7.7"));  // an address the machine just took
    for (int i = 0; i < 50; ++i) h.Feed(Reply('Z', 0, {}), "10.7.7.7");
    EXPECT_EQ(h.interfaces.reads, reads);
    EXPECT_EQ(h.view.activityLights, 50);
    h.Ticks(PanelCore::kInterfaceRefreshTicks);
    EXPECT_EQ(h.interfaces.reads, reads + 1);
    h.Feed(Reply('Z', 0, {}), "10.7.7.7");
    EXPECT_EQ(h.view.activityLights, 50);
}

// The once-a-second look costs nothing while the source knows nothing changed.
TEST(DispatchEffectsTest, OwnAddressesAreReadAgainOnlyWhenTheSourceSaysTheyMayHaveChanged) {
    PanelHarness h;
    h.core.Initialise("");
    const int reads = h.interfaces.reads;
    // Set after Initialise, so the addresses known at the start are already in place and only the
    // later looks are affected.
    h.interfaces.changed = false;
    h.interfaces.own.push_back(HostAddress("10.7.7.7"));
    // Three refresh periods give three chances to read, and none may be used while the source
    // reports no change.
    h.Ticks(PanelCore::kInterfaceRefreshTicks * 3);
    EXPECT_EQ(h.interfaces.reads, reads);
    h.Feed(Reply('Z', 0, {}), "10.7.7.7");
    EXPECT_EQ(h.view.activityLights, 1);  // not yet known as ours
    h.interfaces.changed = true;
    // One period after the source reports a change, the list is read once and the next datagram
    // from that address is dropped, so the light count stays at 1.
    h.Ticks(PanelCore::kInterfaceRefreshTicks);
    EXPECT_EQ(h.interfaces.reads, reads + 1);
    h.Feed(Reply('Z', 0, {}), "10.7.7.7");
    EXPECT_EQ(h.view.activityLights, 1);
}

}  // namespace
}  // namespace quarventa::panel::testing
