// The interfaces units are heard on: discovery out of each, a unit's settings out of its own,
// and a unit shown going stale when it stops answering, tick by tick.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PanelFakes.h"
#include "panel/UnitDirectory.h"
#include "panel/UnitRow.h"

namespace quarventa::panel::testing {
namespace {

using protocol::InterfaceIndex;
using protocol::kAnyInterface;

class UnitInterfacesTest : public ::testing::Test {
  protected:
    void SetUp() override { h.core.Initialise(""); }

    const UnitDirectory& Dir() const { return h.core.Directory(); }

    // The interfaces the discovery datagrams since `from` went out of.
    std::vector<InterfaceIndex> DiscoveryInterfaces(size_t from = 0) const {
        std::vector<InterfaceIndex> via;
        for (size_t i = from; i < h.sender.sent.size(); ++i) {
            const SentDatagram& d = h.sender.sent[i];
            if (d.IsDiscovery()) {
                EXPECT_EQ(d.host, "255.255.255.255");
                via.push_back(d.via);
            }
        }
        return via;
    }

    // Runs the device dialog on the row with OK and returns what was sent.
    std::vector<SentDatagram> EditRow(int row) {
        const size_t before = h.sender.sent.size();
        h.view.deviceInfoDialog = [](const DeviceInfoShown& shown) {
            return std::optional<DeviceSettings>(shown.settings);
        };
        h.view.selectedRow = row;
        h.core.OnUnitListDblClk();
        return {h.sender.sent.begin() + static_cast<std::ptrdiff_t>(before), h.sender.sent.end()};
    }

    PanelHarness h;
};

TEST_F(UnitInterfacesTest, DiscoveryLeavesOnceByEachBroadcastInterfaceEveryRound) {
    struct Case {
        const char* what;
        std::vector<InterfaceIndex> interfaces;
        std::vector<InterfaceIndex> sentVia;
    };
    const Case cases[] = {
        {"one interface: one datagram, as ever", {2}, {2}},
        {"three networks", {2, 5, 9}, {2, 5, 9}},
        {"none that can broadcast: the routing table's choice", {}, {kAnyInterface}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeView view;
        FakeSender sender;
        FakeInterfaces interfaces = PanelHarness::DefaultInterfaces();
        interfaces.broadcastInterfaces = c.interfaces;
        PanelCore core(view, sender, interfaces);
        for (int tick = 1; tick <= 10; ++tick) core.OnTimer();
        EXPECT_TRUE(sender.sent.empty());
        core.OnTimer();  // the 11th
        std::vector<InterfaceIndex> via;
        for (const SentDatagram& d : sender.sent) via.push_back(d.via);
        EXPECT_EQ(via, c.sentVia);
        EXPECT_EQ(sender.DiscoveryCount(), static_cast<int>(c.sentVia.size()));
    }
}

// An interface plugged in or taken away while running: the table is read again every second,
// and the next round after that goes out of what is there.
TEST_F(UnitInterfacesTest, AnInterfaceAddedOrRemovedCountsFromTheNextReadingOn) {
    const int readsBefore = h.interfaces.reads;
    h.interfaces.broadcastInterfaces = {kOwnInterface, 7};
    h.Ticks(11);
    EXPECT_EQ(DiscoveryInterfaces(), std::vector<InterfaceIndex>{kOwnInterface});
    h.Ticks(9);  // tick 20: read again
    EXPECT_EQ(h.interfaces.reads, readsBefore + 1);
    size_t mark = h.sender.sent.size();
    h.Ticks(2);  // tick 22: the next round
    EXPECT_EQ(DiscoveryInterfaces(mark), (std::vector<InterfaceIndex>{kOwnInterface, 7}));

    h.interfaces.broadcastInterfaces = {7};
    h.Ticks(18);  // tick 40: read again
    mark = h.sender.sent.size();
    h.Ticks(4);  // tick 44
    EXPECT_EQ(DiscoveryInterfaces(mark), std::vector<InterfaceIndex>{7});
    EXPECT_EQ(h.interfaces.reads, readsBefore + 2);
}

TEST_F(UnitInterfacesTest, AUnitsSettingsLeaveOnlyByTheInterfaceItWasLastHeardOn) {
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "on two"), "10.9.8.20", 1202, 2);
    h.Feed(Report({2, 2, 2}, "10.9.8.21", "on five"), "10.9.8.21", 1202, 5);
    // Set to an address of no network here, and heard only by the limited broadcast.
    h.Feed(Report({3, 3, 3}, "192.168.77.5", "astray"), "192.168.77.5", 1202, 5);
    ASSERT_EQ(h.view.UnitRowCount(), 3);
    EXPECT_EQ(Dir().Arrival(0), 2u);
    EXPECT_EQ(Dir().Arrival(1), 5u);
    EXPECT_EQ(Dir().Arrival(2), 5u);

    struct Case {
        int row;
        InterfaceIndex via;
    };
    for (const Case c : {Case{0, 2}, Case{1, 5}, Case{2, 5}}) {
        SCOPED_TRACE(c.row);
        const auto sent = EditRow(c.row);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Letter(), 'F');
        EXPECT_EQ(sent[0].host, "255.255.255.255");
        EXPECT_EQ(sent[0].via, c.via);
    }

    // The cable moved: its next report names the new interface, and so does the next edit.
    h.Feed(Report({2, 2, 2}, "10.9.8.21", "on five"), "10.9.8.21", 1202, 2);
    EXPECT_EQ(Dir().Arrival(1), 2u);
    EXPECT_EQ(EditRow(1).at(0).via, 2u);
    // Heard by no interface the transport could name: the routing table decides, as before.
    h.Feed(Report({2, 2, 2}, "10.9.8.21", "on five"), "10.9.8.21", 1202, kAnyInterface);
    EXPECT_EQ(EditRow(1).at(0).via, kAnyInterface);
}

TEST_F(UnitInterfacesTest, RequestsToTheConnectedUnitStayUnicastWhateverItsInterface) {
    h.Feed(Report({2, 2, 2}, kTarget, "on five"), kTarget, 1202, 5);
    h.Select(0);
    h.core.OnConnect();
    h.Connect();
    h.Ticks(12);
    const auto frames = h.sender.Frames();
    ASSERT_FALSE(frames.empty());
    for (const SentDatagram& d : frames) {
        SCOPED_TRACE(d.Letter());
        EXPECT_EQ(d.host, kTarget);
        EXPECT_EQ(d.via, kAnyInterface);
    }
    EXPECT_GE(h.sender.Count('H'), 2);
}

TEST_F(UnitInterfacesTest, AnExpiredSlotForgetsItsInterface) {
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "gone"), "10.9.8.20", 1202, 5);
    h.Ticks(static_cast<int>(UnitDirectory::kMaxAgeTicks) + 1);
    ASSERT_EQ(h.view.UnitRowCount(), 0);
    EXPECT_EQ(Dir().Arrival(0), kAnyInterface);
    h.Feed(Report({4, 4, 4}, "10.9.8.22", "new"), "10.9.8.22", 1202, kAnyInterface);
    EXPECT_EQ(Dir().Arrival(0), kAnyInterface);
}

// Not heard for more than two rounds (22 ticks): muted, with a note that counts the seconds,
// until it answers again or drops out at 200.
TEST_F(UnitInterfacesTest, ASilentUnitGoesStaleAfterTwoRoundsTickByTick) {
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "silent"), "10.9.8.20");
    h.Feed(Report({2, 2, 2}, "10.9.8.21", "answers"), "10.9.8.21");
    const int rebuilds = h.view.rowRebuilds;
    struct Step {
        int tick;  // ticks since the silent unit's report
        bool stale;
        const char* note;
    };
    const Step steps[] = {
        {1, false, ""},
        {22, false, ""},
        {23, true, "Last heard 1 s ago"},
        {39, true, "Last heard 1 s ago"},
        {40, true, "Last heard 2 s ago"},
        {199, true, "Last heard 9 s ago"},
        {200, true, "Last heard 10 s ago"},
    };
    int tick = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        while (tick < s.tick) {
            h.Ticks(1);
            ++tick;
            // The other unit answers every round, right after each discovery.
            if (tick % 11 == 0) h.Feed(Report({2, 2, 2}, "10.9.8.21", "answers"), "10.9.8.21");
        }
        ASSERT_EQ(h.view.UnitRowCount(), 2);
        EXPECT_EQ(h.view.rowStale[0], s.stale);
        EXPECT_EQ(h.view.rowNotes[0], s.note);
        EXPECT_FALSE(h.view.rowStale[1]);
        EXPECT_TRUE(Dir().IsStale(0) == s.stale);
    }
    // Told once when it went stale, then once a second: ticks 23, 40, 60 ... 200.
    EXPECT_EQ(h.view.staleChanges, 1 + 9);
    EXPECT_EQ(h.view.rowRebuilds, rebuilds);  // no other change to the list
    h.Ticks(1);
    EXPECT_EQ(h.view.UnitRowCount(), 1);
    EXPECT_EQ(h.view.rows[0][kNameColumn], "answers");
    EXPECT_FALSE(h.view.rowStale[0]);
}

TEST_F(UnitInterfacesTest, AStaleUnitThatAnswersIsShownAsUsualAtOnce) {
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "back"), "10.9.8.20");
    h.Ticks(30);
    ASSERT_TRUE(h.view.rowStale[0]);
    const int rebuilds = h.view.rowRebuilds;
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "back"), "10.9.8.20");
    EXPECT_FALSE(h.view.rowStale[0]);
    EXPECT_EQ(h.view.rowNotes[0], "");
    EXPECT_EQ(h.view.rowRebuilds, rebuilds);
    // Its age starts again from nought.
    h.Ticks(22);
    EXPECT_FALSE(h.view.rowStale[0]);
    h.Ticks(1);
    EXPECT_TRUE(h.view.rowStale[0]);
}

// A unit that misses one round now and then is never shown stale.
TEST_F(UnitInterfacesTest, MissingOneRoundIsNotStale) {
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "lossy"), "10.9.8.20");
    for (int round = 1; round <= 12; ++round) {
        h.Ticks(11);
        if (round % 2 == 0) h.Feed(Report({1, 1, 1}, "10.9.8.20", "lossy"), "10.9.8.20");
    }
    EXPECT_EQ(h.view.staleChanges, 0);
    EXPECT_FALSE(h.view.rowStale[0]);
}

// The list is rebuilt when another unit comes or goes: rows that were stale are drawn stale
// again, in their new places.
TEST_F(UnitInterfacesTest, ARebuiltListShowsTheStaleRowsAgain) {
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "first"), "10.9.8.20");
    h.Ticks(100);
    h.Feed(Report({2, 2, 2}, "10.9.8.21", "second"), "10.9.8.21");
    h.Ticks(30);  // first: 130 ticks, second: 30
    ASSERT_EQ(h.view.rowStale, (std::vector<bool>{true, true}));
    h.Feed(Report({3, 3, 3}, "10.9.8.22", "third"), "10.9.8.22");  // a rebuild
    EXPECT_EQ(h.view.rowStale, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(h.view.rowNotes[0], "Last heard 6 s ago");
    EXPECT_EQ(h.view.rowNotes[1], "Last heard 1 s ago");
    h.Ticks(71);  // first drops out: the rest move up a row
    ASSERT_EQ(h.view.UnitRowCount(), 2);
    EXPECT_EQ(h.view.rows[0][kNameColumn], "second");
    EXPECT_EQ(h.view.rowStale, (std::vector<bool>{true, true}));
    EXPECT_EQ(h.view.rowNotes[0], "Last heard 5 s ago");
}

// While the device dialog is open nothing ages, so nothing turns stale either.
TEST_F(UnitInterfacesTest, NothingTurnsStaleWhileTheDeviceDialogIsOpen) {
    h.Feed(Report({1, 1, 1}, "10.9.8.20", "edited"), "10.9.8.20");
    h.Ticks(20);
    h.view.deviceInfoDialog = [&](const DeviceInfoShown&) -> std::optional<DeviceSettings> {
        h.Ticks(40);
        EXPECT_FALSE(h.view.rowStale[0]);
        return std::nullopt;
    };
    h.view.selectedRow = 0;
    h.core.OnUnitListDblClk();
    EXPECT_EQ(h.view.staleChanges, 0);
    h.Ticks(3);
    EXPECT_TRUE(h.view.rowStale[0]);
}

}  // namespace
}  // namespace quarventa::panel::testing
