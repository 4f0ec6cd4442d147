#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PanelFakes.h"
#include "panel/UnitDirectory.h"
#include "panel/UnitRow.h"

namespace quarventa::panel::testing {
namespace {

class UnitDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override { h.core.Initialise(""); }

    // Keeps the listed units (by row) answering, without touching the others.
    const UnitDirectory& Dir() const { return h.core.Directory(); }

    PanelHarness h;
};

TEST_F(UnitDirectoryTest, FirstReportFillsSlotZeroAndShowsItsRow) {
    h.Feed(Report({1, 2, 3}, "192.168.1.20", "Rack A", 42), "192.168.1.20");
    ASSERT_EQ(h.view.UnitRowCount(), 1);
    const FakeView::Row expected = {"00-1A-2B-3C-4D-14", "192.168.1.20", "42", "Rack A", "V2.05"};
    EXPECT_EQ(h.view.rows[0], expected);
    const protocol::UnitInfo& slot = Dir().Slot(0);
    EXPECT_EQ(slot.ipAddress, HostAddress("192.168.1.20"));
    EXPECT_EQ(slot.gateway, HostAddress("192.168.1.1"));
    EXPECT_EQ(slot.ageTicks, 0u);  // report's bytes 82-86 are not read
    EXPECT_EQ(slot.connectedMark, 0);
}

TEST_F(UnitDirectoryTest, KnownUnitRewritesItsRowNewUnitRebuildsTheList) {
    h.Feed(Report({1, 2, 3}, "10.0.0.1", "first"), "10.0.0.1");
    const int rebuilds = h.view.rowRebuilds;
    h.Feed(Report({1, 2, 3}, "10.0.0.9", "renamed"), "10.0.0.9");
    EXPECT_EQ(h.view.UnitRowCount(), 1);
    EXPECT_EQ(h.view.rowRebuilds, rebuilds);
    EXPECT_EQ(h.view.rows[0][kNameColumn], "renamed");
    EXPECT_EQ(h.view.rows[0][kIpColumn], "10.0.0.9");

    h.Feed(Report({4, 5, 6}, "10.0.0.2", "second"), "10.0.0.2");
    EXPECT_EQ(h.view.rowRebuilds, rebuilds + 1);
    ASSERT_EQ(h.view.UnitRowCount(), 2);
    EXPECT_EQ(h.view.rows[1][kNameColumn], "second");
    EXPECT_EQ(Dir().Slot(1).ipAddress, HostAddress("10.0.0.2"));
}

// A burst of new units' reports handed over in one drain rebuilds the list once, and known
// units' reports in between (whose rows are about to move) end up in the right rows.
TEST_F(UnitDirectoryTest, ABurstOfNewUnitsInOneDrainRebuildsTheListOnce) {
    h.Feed(Report({1, 2, 3}, "10.0.0.1", "first"), "10.0.0.1");
    const int rebuilds = h.view.rowRebuilds;
    const auto queue = [&](const std::vector<uint8_t>& datagram, const char* from) {
        h.Queue(datagram, from);
    };
    // One slot is left free for the report after the drain (a full table turns newcomers away).
    for (uint8_t i = 1; i <= UnitDirectory::kSlotCount - 2; ++i) {
        queue(Report({9, 9, i}, "10.0.1.1", "new " + std::to_string(i)), "10.0.1.1");
        if (i == 20) queue(Report({1, 2, 3}, "10.0.0.1", "first renamed"), "10.0.0.1");
    }
    h.Drain();
    EXPECT_EQ(h.view.rowRebuilds, rebuilds + 1);
    ASSERT_EQ(h.view.UnitRowCount(), UnitDirectory::kSlotCount - 1);
    for (int row = 0; row < h.view.UnitRowCount(); ++row) {
        SCOPED_TRACE(row);
        const UnitRow shown(Dir().Slot(Dir().SlotOfRow(row)));
        for (int column = 0; column < kUnitColumnCount; ++column) {
            EXPECT_EQ(h.view.rows[Index(row)][Index(column)], shown.Texts()[Index(column)]);
        }
    }

    // Outside a drain each new unit still shows at once.
    h.core.UpdateFromReport(ReportRecord({7, 7, 7}, "10.0.2.1"), protocol::kAnyInterface);
    EXPECT_EQ(h.view.rowRebuilds, rebuilds + 2);
    EXPECT_EQ(h.view.UnitRowCount(), UnitDirectory::kSlotCount);
}

TEST_F(UnitDirectoryTest, ExpiryClosesTheGapAndRowsFollowRank) {
    h.Feed(Report({1, 1, 1}, "10.0.0.1", "u0"));
    h.Feed(Report({2, 2, 2}, "10.0.0.2", "u1"));
    h.Feed(Report({3, 3, 3}, "10.0.0.3", "u2"));
    h.Ticks(150);
    h.Feed(Report({1, 1, 1}, "10.0.0.1", "u0"));
    h.Feed(Report({3, 3, 3}, "10.0.0.3", "u2"));
    h.Ticks(50);  // u1 has aged 200 ticks: still listed
    EXPECT_EQ(h.view.UnitRowCount(), 3);
    h.Ticks(1);
    ASSERT_EQ(h.view.UnitRowCount(), 2);
    EXPECT_EQ(h.view.rows[1][kNameColumn], "u2");
    EXPECT_EQ(Dir().Slot(1), protocol::UnitInfo{});
    EXPECT_EQ(Dir().SlotOfRow(1), 2);

    // u2's next report rewrites row 1, and a double-click there opens slot 2.
    h.Feed(Report({3, 3, 3}, "10.0.0.3", "u2 again"));
    EXPECT_EQ(h.view.rows[1][kNameColumn], "u2 again");
    std::string opened;
    h.view.deviceInfoDialog = [&](const DeviceInfoShown& shown) -> std::optional<DeviceSettings> {
        opened = shown.settings.name;
        return std::nullopt;
    };
    h.view.selectedRow = 1;
    EXPECT_TRUE(h.core.OnUnitListDblClk());
    EXPECT_EQ(opened, "u2 again");

    // A newcomer takes the free slot 1 and the list is rebuilt in slot order.
    h.Feed(Report({4, 4, 4}, "10.0.0.4", "u3"));
    ASSERT_EQ(h.view.UnitRowCount(), 3);
    EXPECT_EQ(h.view.rows[1][kNameColumn], "u3");
    EXPECT_EQ(h.view.rows[2][kNameColumn], "u2 again");
}

struct IdentityCase {
    const char* what;
    std::array<uint8_t, 3> identity;
    bool listed;
    bool expires;
};

class IdentityRules : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityRules, DecideListingAndAgeing) {
    const IdentityCase& c = GetParam();
    PanelHarness h;
    h.core.Initialise("");
    h.Feed(Report(c.identity, "10.0.0.5"));
    EXPECT_EQ(h.view.UnitRowCount(), c.listed ? 1 : 0);
    EXPECT_EQ(h.core.Directory().FirstFreeSlot(), c.listed ? 1 : 0);
    if (c.listed) {
        h.Select(0);
        h.Connect("10.0.0.5");
        ASSERT_TRUE(h.core.IsConnected());
    }
    h.Ticks(201);
    const bool gone = h.core.Directory().Slot(0).ipAddress == 0;
    EXPECT_EQ(gone, c.expires);
    EXPECT_EQ(h.view.UnitRowCount(), c.listed && !c.expires ? 1 : 0);
    // A listed unit that fell silent takes its connection with it.
    EXPECT_EQ(h.core.IsConnected(), c.listed && !c.expires);
}

// Every listed unit ages, whatever its identity bytes hold; a record whose first three identity
// bytes are zero is kept in a free slot, never listed, and so never aged.
INSTANTIATE_TEST_SUITE_P(Identity, IdentityRules,
                         ::testing::Values(IdentityCase{"allSet", {1, 2, 3}, true, true},
                                           IdentityCase{"leadingZero", {0, 5, 6}, true, true},
                                           IdentityCase{"lastZero", {7, 8, 0}, true, true},
                                           IdentityCase{"onlyMiddleSet", {0, 9, 0}, true, true},
                                           IdentityCase{"firstThreeZero", {0, 0, 0}, false, false}),
                         [](const auto& row) { return std::string(row.param.what); });

TEST_F(UnitDirectoryTest, FullTableTurnsNewcomersAwayUntilASlotFrees) {
    const auto unitAddress = [](int i) { return "10.0.1." + std::to_string(i + 1); };
    const auto answer = [&](int i) {
        h.Feed(Report({1, 1, static_cast<uint8_t>(i + 1)}, unitAddress(i).c_str(),
                      "u" + std::to_string(i)));
    };
    for (int i = 0; i < 32; ++i) answer(i);
    ASSERT_EQ(h.view.UnitRowCount(), 32);
    EXPECT_EQ(Dir().FirstFreeSlot(), UnitDirectory::kNoSlot);
    h.Select(0);
    h.Connect("10.0.1.1");
    ASSERT_EQ(Dir().Slot(0).connectedMark, 1);
    const int rebuilds = h.view.rowRebuilds;

    h.Feed(Report({9, 9, 9}, "10.0.2.1", "newcomer"));
    h.Feed(Reply('0', 0, {}, 100), "10.0.2.2");  // a cut-short report from anyone
    EXPECT_EQ(h.view.rowRebuilds, rebuilds);     // the operator's selection stands
    EXPECT_EQ(h.view.rows[0][kNameColumn], "u0");
    EXPECT_EQ(Dir().Slot(0).connectedMark, 1);
    EXPECT_EQ(Dir().SlotOfAddress(Address("10.0.2.1")), UnitDirectory::kNoSlot);
    EXPECT_EQ(Dir().GetConnectedMark(Address("10.0.2.1")), 0);
    EXPECT_TRUE(h.core.IsConnected());

    // Unit 5 falls silent; once its slot frees the newcomer's next report lists it there.
    h.Ticks(150);
    for (int i = 0; i < 32; ++i) {
        if (i != 5) answer(i);
    }
    h.Ticks(51);
    ASSERT_EQ(h.view.UnitRowCount(), 31);
    h.Feed(Report({9, 9, 9}, "10.0.2.1", "newcomer"));
    ASSERT_EQ(h.view.UnitRowCount(), 32);
    EXPECT_EQ(h.view.rows[5][kNameColumn], "newcomer");
    EXPECT_EQ(Dir().Slot(5).connectedMark, 0);
    EXPECT_TRUE(h.core.IsConnected());
}

TEST_F(UnitDirectoryTest, ASlotTakenByANewUnitStartsWithoutAMark) {
    // A record with identity bytes 0-2 zero sits in a slot that counts as free; a connect to its
    // address marks that slot.
    h.Feed(Report({0, 0, 0}, "10.0.0.5", "unlisted"));
    ASSERT_EQ(h.view.UnitRowCount(), 0);
    h.view.SetIpAddress(Address("10.0.0.5"));
    h.core.OnIpFieldChanged();
    h.Connect("10.0.0.5");
    ASSERT_EQ(Dir().Slot(0).connectedMark, 1);

    h.Feed(Report({1, 2, 3}, "10.0.0.6", "newcomer"));
    ASSERT_EQ(h.view.UnitRowCount(), 1);
    EXPECT_EQ(Dir().Slot(0).connectedMark, 0);
    h.sender.sent.clear();
    h.Select(0);  // not marked: not connected at once, and nothing is asked of the unit
    EXPECT_FALSE(h.core.IsConnected());
    EXPECT_EQ(h.view.lampState, 0);
    EXPECT_TRUE(h.sender.Frames().empty());
}

TEST_F(UnitDirectoryTest, NamesAreCutToWholeCharactersWithinThirtyOneBytes) {
    const std::string full(32, 'N');
    h.Feed(Report({1, 2, 3}, "10.0.0.1", full));
    EXPECT_EQ(h.view.rows[0][kNameColumn], std::string(31, 'N'));
    EXPECT_EQ(Dir().Slot(0).name[31], 0);

    // 30 ASCII bytes then a 3-byte character: the character would be split, so it goes whole.
    const std::string wide = std::string(30, 'a') + "\xE6\xB5\x8B";
    h.Feed(Report({4, 5, 6}, "10.0.0.2", wide));
    EXPECT_EQ(h.view.rows[1][kNameColumn], std::string(30, 'a'));
    EXPECT_EQ(Dir().Slot(1).name[30], 0);
}

TEST_F(UnitDirectoryTest, FrozenWhileTheDeviceDialogIsOpen) {
    h.Feed(Report({1, 2, 3}, "10.0.0.1", "edited"));
    h.Ticks(100);
    h.view.selectedRow = 0;
    int discoveriesDuring = 0;
    h.view.deviceInfoDialog = [&](const DeviceInfoShown&) -> std::optional<DeviceSettings> {
        EXPECT_EQ(h.core.Directory().EditingUnit(), 1);
        const int before = h.sender.DiscoveryCount();
        h.Feed(Report({4, 5, 6}, "10.0.0.2", "newcomer"));
        h.Feed(Report({1, 2, 3}, "10.0.0.1", "renamed by unit"));
        h.Ticks(300);  // the nested loop keeps the timer going
        discoveriesDuring = h.sender.DiscoveryCount() - before;
        EXPECT_EQ(h.core.Directory().Slot(0).ageTicks, 100u);
        EXPECT_EQ(h.view.UnitRowCount(), 1);
        return std::nullopt;
    };
    h.core.OnUnitListDblClk();
    EXPECT_EQ(h.core.Directory().EditingUnit(), 0);
    EXPECT_EQ(discoveriesDuring, 300 / 11);
    EXPECT_EQ(h.view.rows[0][kNameColumn], "edited");
    // Ageing resumes from the count reached before the dialog.
    h.Ticks(100);
    EXPECT_EQ(h.view.UnitRowCount(), 1);
    h.Ticks(1);
    EXPECT_EQ(h.view.UnitRowCount(), 0);
}

TEST_F(UnitDirectoryTest, DeviceDialogOkBroadcastsTheEditedSlot) {
    h.Feed(Report({1, 2, 3}, "192.168.1.20", "old"));
    h.Ticks(3);
    h.view.selectedRow = 0;
    h.view.deviceInfoDialog = [](const DeviceInfoShown& shown) {
        DeviceSettings edited = shown.settings;
        edited.name = "new name";
        edited.ipAddress = Address("192.168.1.21");
        return std::optional(edited);
    };
    h.sender.sent.clear();
    EXPECT_TRUE(h.core.OnUnitListDblClk());
    EXPECT_EQ(h.view.rows[0][kIpColumn], "192.168.1.21");
    EXPECT_EQ(h.view.rows[0][kNameColumn], "new name");
    ASSERT_EQ(h.sender.sent.size(), 1u);
    const SentDatagram& d = h.sender.Last();
    EXPECT_EQ(d.host, "255.255.255.255");
    EXPECT_EQ(d.port, 1202);
    ASSERT_EQ(d.bytes.size(), 113u);
    EXPECT_EQ(d.Letter(), 'F');
    EXPECT_EQ(d.bytes[11], 100);  // payloadLength
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin() + 77, d.bytes.begin() + 81),
              (std::vector<uint8_t>{21, 1, 168, 192}));  // little-endian address
    EXPECT_EQ(d.bytes[13 + 82], 3);                      // the slot's ageTicks
}

// A unit's report byte for byte as its last one is compared, not decoded: it only makes the slot
// young again. Once the dialog has changed the slot, the same bytes are the unit's word again
// and put back what it says.
TEST_F(UnitDirectoryTest, AnUnchangedReportKeepsTheSlotYoungAndAfterAnEditRestoresIt) {
    const std::vector<uint8_t> report = Report({1, 2, 3}, "192.168.1.20", "old");
    h.Feed(report);
    h.Ticks(3);
    h.Feed(report);
    EXPECT_EQ(Dir().Slot(0).ageTicks, 0u);

    h.view.selectedRow = 0;
    h.view.deviceInfoDialog = [](const DeviceInfoShown& shown) {
        DeviceSettings edited = shown.settings;
        edited.name = "new name";
        edited.ipAddress = Address("192.168.1.21");
        return std::optional(edited);
    };
    EXPECT_TRUE(h.core.OnUnitListDblClk());
    ASSERT_EQ(h.view.rows[0][kNameColumn], "new name");
    h.Feed(report);
    EXPECT_EQ(h.view.rows[0][kNameColumn], "old");
    EXPECT_EQ(h.view.rows[0][kIpColumn], "192.168.1.20");
    EXPECT_EQ(Dir().Slot(0).ipAddress, HostAddress("192.168.1.20"));
}

TEST_F(UnitDirectoryTest, DeviceDialogWithoutOkOrWithoutAddressSendsNothing) {
    h.Feed(Report({1, 2, 3}, "0.0.0.0", "no address"));
    h.Feed(Report({4, 5, 6}, "10.0.0.2", "cancelled"));
    int dialogs = 0;
    h.view.deviceInfoDialog = [&](const DeviceInfoShown&) -> std::optional<DeviceSettings> {
        ++dialogs;
        return std::nullopt;
    };
    h.sender.sent.clear();

    h.view.selectedRow = 0;
    EXPECT_TRUE(h.core.OnUnitListDblClk());
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0],
              std::make_pair(std::string("Invalid ip address!"), std::string("Warning")));
    EXPECT_EQ(dialogs, 0);

    h.view.selectedRow = 1;
    EXPECT_TRUE(h.core.OnUnitListDblClk());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(h.view.rows[1][kNameColumn], "cancelled");

    h.view.selectedRow = -1;
    EXPECT_FALSE(h.core.OnUnitListDblClk());
    EXPECT_TRUE(h.sender.sent.empty());
}

TEST_F(UnitDirectoryTest, ConnectedMarkOfUnknownAddressIsZero) {
    h.Feed(Report({1, 2, 3}, "10.0.0.1"));
    EXPECT_EQ(Dir().GetConnectedMark(Address("10.0.0.99")), 0);
    EXPECT_EQ(Dir().GetConnectedMark(Address("10.0.0.1")), 0);
}

}  // namespace
}  // namespace quarventa::panel::testing
