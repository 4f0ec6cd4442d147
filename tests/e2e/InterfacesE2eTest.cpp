// The controller on a workstation with two networks: discovery out of each, a unit's settings
// out of its own only, units on a network added or taken away appearing or going stale and out.
// Each link's simulator logs what reached that link, so the logs count the datagrams per link.
#include <QTableWidget>
#include <QTemporaryDir>

#include <arpa/inet.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "Lab.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "controls/GuiTestSupport.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"
#include "dialogs/SkinDialog.h"
#include "protocol/Requests.h"

using namespace quarventa;
using namespace quarventa::app;
using namespace std::chrono_literals;
using quarventa::testing::LabSimulator;
using quarventa::testing::ListedAddresses;
using quarventa::testing::LogRecord;
using quarventa::testing::RowOf;
using quarventa::testing::RunEventsFor;
using quarventa::testing::RunEventsUntil;

namespace {

std::string Dotted(uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool IsDiscovery(const LogRecord& r) {
    return r.direction == "in" &&
           std::string(r.bytes.begin(), r.bytes.end()) == protocol::kDiscoveryRequest;
}

bool IsUnitInfoWrite(const LogRecord& r) {
    return r.direction == "in" && r.bytes.size() == 113 && r.bytes[0] == 0x5A && r.bytes[2] == 'F';
}

std::vector<LogRecord> Matching(const LabSimulator& simulator, bool (*match)(const LogRecord&),
                                size_t fromLine = 0) {
    std::vector<LogRecord> found;
    const auto records = simulator.LogRecords();
    for (size_t i = fromLine; i < records.size(); ++i) {
        if (match(records[i])) found.push_back(records[i]);
    }
    return found;
}

// One discovery datagram per round reached the link while it was watched: each from the
// controller's address on that link, none closer than a round to the one before.
void ExpectOneDiscoveryPerRound(const LabSimulator& simulator, size_t fromLine, uint32_t from,
                                double seconds) {
    const auto discoveries = Matching(simulator, IsDiscovery, fromLine);
    const int rounds = static_cast<int>(seconds / 0.55);
    EXPECT_GE(static_cast<int>(discoveries.size()), rounds - 1);
    EXPECT_LE(static_cast<int>(discoveries.size()), rounds + 1);
    for (size_t i = 0; i < discoveries.size(); ++i) {
        EXPECT_EQ(Dotted(discoveries[i].peer), Dotted(from));
        EXPECT_EQ(discoveries[i].local, 0xFFFFFFFFu);
        if (i > 0) {
            EXPECT_GT(discoveries[i].time - discoveries[i - 1].time, 0.45);
        }
    }
}

class InterfacesE2e : public quarventa::testing::GuiTest {
  protected:
    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(lab);
        ASSERT_TRUE(lab.EnterControllerNamespace());
        panel = std::make_unique<ControlPanel>(dir.path());
        panel->show();
        ASSERT_TRUE(panel->ReceiverStarted());
    }

    void TearDown() override {
        panel.reset();
        dialogs::SkinDialog::SetRunHook(nullptr);
    }

    // Link b: one unit of its own subnet, one set to an address of link a's subnet, one set
    // to an address of no network here.
    void AddLinkB() {
        const uint32_t linkA = lab.ControllerAddress() & 0xFFFFFF00u;
        strayAddress = linkA | 200;
        ASSERT_TRUE(lab.AddLinkB({1, {Dotted(strayAddress) + "/24", "172.31.77.5/24"}, ""}))
            << lab.Problem();
    }

    std::set<std::string> Addresses(const std::vector<uint32_t>& a,
                                    const std::vector<uint32_t>& b = {}) const {
        std::set<std::string> all;
        for (uint32_t x : a) all.insert(Dotted(x));
        for (uint32_t x : b) all.insert(Dotted(x));
        return all;
    }

    QTableWidget* List() const { return panel->Widgets().unitList; }

    bool WaitForListed(const std::set<std::string>& addresses, std::chrono::milliseconds timeout) {
        return RunEventsUntil([&] { return ListedAddresses(*List()) == addresses; }, timeout);
    }

    bool RowLooksStale(int row) const {
        const QTableWidgetItem* item = List()->item(row, 0);
        return item && item->foreground().color() == QColor(128, 128, 128) &&
               item->toolTip().startsWith(QStringLiteral("Last heard "));
    }

    void DoubleClickRow(int row) { quarventa::testing::DoubleClickRow(*List(), row); }

    quarventa::testing::Lab lab{{2, "", true}};
    QTemporaryDir dir;
    std::unique_ptr<ControlPanel> panel;
    uint32_t strayAddress = 0;
};

TEST_F(InterfacesE2e, UnitsOnBothLinksAreListedThoseSetToOtherNetworksToo) {
    AddLinkB();
    const auto all = Addresses(lab.UnitAddresses(), lab.LinkBUnitAddresses());
    ASSERT_EQ(all.size(), 5u);
    ASSERT_TRUE(all.count(Dotted(strayAddress)) && all.count("172.31.77.5"));
    ASSERT_TRUE(WaitForListed(all, 3s)) << ListedAddresses(*List()).size();

    // Each link's simulator counts one discovery per round, from the controller's own address
    // on that link; the controller has no default route, and 255.255.255.255 is routed by a.
    const size_t markA = lab.LogLines().size();
    const size_t markB = lab.LinkB().LogLines().size();
    RunEventsFor(2200ms);
    ExpectOneDiscoveryPerRound(lab.Simulator(), markA, lab.ControllerAddress(), 2.2);
    ExpectOneDiscoveryPerRound(lab.LinkB(), markB, lab.LinkBControllerAddress(), 2.2);
    EXPECT_EQ(ListedAddresses(*List()), all);
    for (int row = 0; row < List()->rowCount(); ++row) EXPECT_FALSE(RowLooksStale(row)) << row;
}

// The unit set to link a's subnet but plugged into link b is moved to link b's subnet from the
// device dialog: the settings go out on link b only, and it answers with its new address.
TEST_F(InterfacesE2e, EditingAUnitOnLinkBPutsItsSettingsOnLinkBOnly) {
    AddLinkB();
    const auto all = Addresses(lab.UnitAddresses(), lab.LinkBUnitAddresses());
    ASSERT_TRUE(WaitForListed(all, 3s));
    const int row = RowOf(*List(), Dotted(strayAddress));
    ASSERT_GE(row, 0);
    const uint32_t moved = (lab.LinkBControllerAddress() & 0xFFFFFF00u) | 50;
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        d.findChild<controls::IpAddressControl*>("ip")->SetAddress(moved);
        d.findChild<controls::SkinButton*>("ok")->click();
    });
    const size_t markA = lab.LogLines().size();
    const size_t markB = lab.LinkB().LogLines().size();
    DoubleClickRow(row);
    ASSERT_TRUE(lab.LinkB().WaitForLog(IsUnitInfoWrite, 2s, markB));
    RunEventsFor(600ms);
    const auto onB = Matching(lab.LinkB(), IsUnitInfoWrite, markB);
    ASSERT_EQ(onB.size(), 1u);
    EXPECT_EQ(onB[0].local, 0xFFFFFFFFu);
    EXPECT_EQ(Dotted(onB[0].peer), Dotted(lab.LinkBControllerAddress()));
    EXPECT_TRUE(Matching(lab.Simulator(), IsUnitInfoWrite, markA).empty());

    std::set<std::string> after = all;
    after.erase(Dotted(strayAddress));
    after.insert(Dotted(moved));
    EXPECT_TRUE(WaitForListed(after, 3s));
}

// One link to begin with: one discovery per round on the wire. Link b plugged in while running:
// its units appear. Link b taken down: its units are drawn stale, then drop out; link a's stay.
TEST_F(InterfacesE2e, ALinkAddedOrTakenDownWhileRunning) {
    const auto linkA = Addresses(lab.UnitAddresses());
    ASSERT_TRUE(WaitForListed(linkA, 3s));
    const size_t mark = lab.LogLines().size();
    RunEventsFor(2200ms);
    ExpectOneDiscoveryPerRound(lab.Simulator(), mark, lab.ControllerAddress(), 2.2);

    AddLinkB();
    const auto all = Addresses(lab.UnitAddresses(), lab.LinkBUnitAddresses());
    // The interfaces are read again within a second, the next round goes out of the new one.
    ASSERT_TRUE(WaitForListed(all, 3s));

    ASSERT_TRUE(lab.SetLinkBUp(false));
    const auto isLinkB = [&](int row) {
        return linkA.count(List()->item(row, 1)->text().toStdString()) == 0;
    };
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            for (int row = 0; row < List()->rowCount(); ++row) {
                if (isLinkB(row) != RowLooksStale(row)) return false;
            }
            return true;
        },
        3s));
    EXPECT_EQ(ListedAddresses(*List()), all);
    EXPECT_TRUE(WaitForListed(linkA, 12s));
    for (int row = 0; row < List()->rowCount(); ++row) EXPECT_FALSE(RowLooksStale(row)) << row;
}

}  // namespace
