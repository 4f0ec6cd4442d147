// What the controller must not do on the wire, against the simulator on the lab network: act on
// cut-short frames, send requests meant for one unit to a broadcast address, lose a unit that
// moves, let a full directory thrash, and light the activity lamp for its own broadcasts.
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <set>

#include "Lab.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "controls/GuiTestSupport.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"
#include "dialogs/SkinDialog.h"
#include "protocol/FrameHeader.h"

using namespace quarventa;
using namespace quarventa::app;
using namespace std::chrono_literals;
using quarventa::testing::LogRecord;
using quarventa::testing::RunEventsFor;
using quarventa::testing::RunEventsUntil;

namespace {

// Three units of which only the first is set up: channels 1 and 2 on, and eight names of its own.
// The cut-short test looks at the first and the last of those names.
const char* kNamedUnits = R"(
[unit]
channels = 11000000
names    = Mixer | Amp L | Amp R | Sub L | Sub R | Monitors | Lights | Spare
[unit]
[unit]
)";

// One unit at two addresses: it answers at the first, then (after "silence 1", "resume 2") at
// the second, as a unit does that was given a new address.
const char* kMovingUnit = R"(
[unit]
mac      = 02-51-56-01-02-0a
identity = 515653010a01020a01202405
[unit]
mac      = 02-51-56-01-02-0a
identity = 515653010a01020a01202405
silenced = yes
)";

std::string Dotted(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// Two digits for each byte, high half first, so that a zero byte stays "00" and the simulator's
// send command gets the exact length meant: 0x5A gives "5A".
std::string Hex(std::initializer_list<uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

class WireSafety : public quarventa::testing::GuiTest {
  protected:
    void Start(quarventa::testing::LabOptions options) {
        lab = std::make_unique<quarventa::testing::Lab>(options);
        QUARVENTA_REQUIRE_LAB(*lab);
        // Entered before the panel exists, since a socket belongs to the network namespace its
        // thread is in when it is opened.
        ASSERT_TRUE(lab->EnterControllerNamespace());
        panel = std::make_unique<ControlPanel>(dir.path());
        panel->show();
        ASSERT_TRUE(panel->ReceiverStarted());
    }

    void TearDown() override {
        // The window goes while its network is still there. The run hook is static and would
        // otherwise carry over into the next test, with a reference to a local of this one.
        panel.reset();
        lab.reset();
        dialogs::SkinDialog::SetRunHook(nullptr);
    }

    const PanelWidgets& W() const { return panel->Widgets(); }
    QTableWidget* List() const { return W().unitList; }
    // The count of lines so far is used by Received as an index into the parsed records, which
    // relies on one record for each line.
    size_t LogMark() const { return lab->LogLines().size(); }

    // The simulator's units that received a frame with the letter since the mark.
    std::vector<LogRecord> Received(char letter, size_t fromLine) const {
        std::vector<LogRecord> found;
        const auto records = lab->LogRecords();
        for (size_t i = fromLine; i < records.size(); ++i) {
            const LogRecord& r = records[i];
            // The length is tested before the bytes are read, and it leaves out anything shorter
            // than a header. The letter sits behind the two 0x5A bytes.
            if (r.direction == "in" && r.bytes.size() >= protocol::kHeaderSize &&
                r.bytes[0] == 0x5A && r.bytes[1] == 0x5A &&
                r.bytes[2] == static_cast<uint8_t>(letter)) {
                found.push_back(r);
            }
        }
        return found;
    }

    bool WaitForUnits(int count, std::chrono::milliseconds timeout = 3s) {
        // Waits for exactly this count, so a list that has grown past it does not pass.
        return RunEventsUntil([&] { return List()->rowCount() == count; }, timeout);
    }

    void ClickRow(int row) { quarventa::testing::ClickRow(*List(), row); }

    // As the operator types it, field by field.
    void TypeAddress(const std::string& dotted) {
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t dot = dotted.find('.', start);
            auto* field = W().ipControl->findChild<QLineEdit*>(QString("field%1").arg(i + 1));
            ASSERT_NE(field, nullptr);
            // Selected first, so that the typed digits replace the old ones instead of joining
            // them.
            field->selectAll();
            QTest::keyClicks(field, QString::fromStdString(dotted.substr(start, dot - start)));
            start = dot + 1;
        }
        ASSERT_EQ(W().ipControl->WindowText().toStdString(), dotted);
    }

    void ConnectToRow(int row) {
        ClickRow(row);
        QTest::mouseClick(W().connectButton, Qt::LeftButton);
        ASSERT_TRUE(RunEventsUntil([&] { return panel->Core().IsConnected(); }, 2s));
    }

    std::string LabBroadcast() const { return Dotted(lab->ControllerAddress() | 0xFF); }

    std::unique_ptr<quarventa::testing::Lab> lab;
    QTemporaryDir dir;
    std::unique_ptr<ControlPanel> panel;
};

TEST_F(WireSafety, CutShortFramesFromTheTargetAreNotActedOn) {
    Start({3, kNamedUnits, true});
    ASSERT_TRUE(WaitForUnits(3));
    ClickRow(0);  // the target, not connected
    size_t mark = LogMark();
    // Four bytes with the letter A (0x41), the start of a connect acknowledgement and no more.
    ASSERT_TRUE(lab->Command("send 1 " + Hex({0x5A, 0x5A, 0x41, 0x01})));
    // That nothing happens can only be seen by waiting long enough for the frame to arrive and be
    // handled.
    RunEventsFor(500ms);
    EXPECT_FALSE(panel->Core().IsConnected());
    EXPECT_FALSE(W().connectionLamp->State());
    EXPECT_TRUE(Received('L', mark).empty());  // an accepted connect would ask for names

    ConnectToRow(0);
    // The names must have come in before the short names frame is sent, or the checks after it
    // would have nothing to find unchanged.
    ASSERT_TRUE(RunEventsUntil([&] { return W().channelButtons[0]->text() == "Mixer"; }, 2s));
    // 13 bytes announcing 128 bytes of names.
    ASSERT_TRUE(
        lab->Command("send 1 " + Hex({0x5A, 0x5A, 0x4C, 0, 0, 0, 0, 0, 0, 0x0D, 0, 0x80, 0})));
    RunEventsFor(500ms);
    // The first and the last name are looked at, so that a table overwritten in part shows at
    // either end.
    EXPECT_EQ(W().channelButtons[0]->text(), "Mixer");
    EXPECT_EQ(W().channelButtons[7]->text(), "Spare");
}

TEST_F(WireSafety, ABroadcastTargetIsRefusedAndGetsNothing) {
    Start({3, kNamedUnits, true});
    ASSERT_TRUE(WaitForUnits(3));
    QStringList notices;
    // Notes what the dialog says and closes it, as nobody is there to click. The text is read as a
    // property, so the hook need not know the widget's class; a dialog without one is noted with
    // an empty text.
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        auto* text = d.findChild<QWidget*>("text");
        notices << d.Title() + ": " + (text ? text->property("text").toString() : QString());
        d.done(1);
    });
    for (const std::string& address : {std::string("255.255.255.255"), LabBroadcast()}) {
        SCOPED_TRACE(address);
        notices.clear();
        TypeAddress(address);
        const size_t mark = LogMark();
        QTest::mouseClick(W().connectButton, Qt::LeftButton);
        // The whole list is compared, so the notice must come once and alone.
        EXPECT_EQ(notices, QStringList{"Warning: Invalid ip address!"});
        RunEventsFor(400ms);
        EXPECT_TRUE(Received('A', mark).empty());
        EXPECT_FALSE(panel->Core().IsConnected());
    }

    // Connected, then the address turns into a broadcast one: the polls stop going out.
    ConnectToRow(1);
    TypeAddress(LabBroadcast());
    // Marked only when the whole address is typed, so that a poll sent before that does not count.
    const size_t mark = LogMark();
    RunEventsFor(1s);
    EXPECT_TRUE(Received('H', mark).empty());
    EXPECT_TRUE(panel->Core().IsConnected());
    TypeAddress(lab->UnitAddressTexts()[1]);
    const size_t resumed = LogMark();
    ASSERT_TRUE(RunEventsUntil([&] { return Received('H', resumed).size() >= 2; }, 2s));
    // The polls must arrive at the unit's own address. One sent to a broadcast address would be
    // logged with that address as local.
    for (const LogRecord& r : Received('H', resumed)) {
        EXPECT_EQ(r.local, lab->UnitAddresses()[1]);
    }
}

TEST_F(WireSafety, TheConnectionFollowsAUnitToItsNewAddress) {
    Start({2, kMovingUnit, true});
    ASSERT_TRUE(WaitForUnits(1));
    ConnectToRow(0);
    const uint32_t first = lab->UnitAddresses()[0];
    const uint32_t second = lab->UnitAddresses()[1];
    // The first address falls silent before the second speaks, so the same unit is never heard at
    // both by turns.
    ASSERT_TRUE(lab->Command("silence 1"));
    ASSERT_TRUE(lab->Command("resume 2"));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return List()->item(0, 1)->text() == QString::fromStdString(Dotted(second)); }, 3s));
    EXPECT_EQ(W().ipControl->WindowText().toStdString(), Dotted(second));
    // Marked once the list shows the new address; each poll from here on has to go there.
    const size_t mark = LogMark();
    ASSERT_TRUE(RunEventsUntil([&] { return Received('H', mark).size() >= 3; }, 2s));
    for (const LogRecord& r : Received('H', mark)) {
        EXPECT_EQ(r.local, second);
        EXPECT_NE(r.local, first);
    }
    EXPECT_TRUE(panel->Core().IsConnected());
    EXPECT_TRUE(W().connectionLamp->State());
    // Still one row: the unit was moved in the list, not added a second time.
    EXPECT_EQ(List()->rowCount(), 1);
}

TEST_F(WireSafety, AFullDirectoryKeepsItsUnitsAndTheSelection) {
    // One unit more than the 32 rows the list holds, so there is a report without a place in every
    // round.
    Start({33, "", true});
    ASSERT_TRUE(WaitForUnits(32, 4s));
    ClickRow(3);
    const auto listed = quarventa::testing::ListedAddresses(*List());
    RunEventsFor(2s);  // three or four rounds of 33 reports
    EXPECT_EQ(List()->rowCount(), 32);
    // The same addresses as before, so no unit was pushed out to let the 33rd in.
    EXPECT_EQ(quarventa::testing::ListedAddresses(*List()), listed);
    ASSERT_FALSE(List()->selectedItems().isEmpty());
    EXPECT_EQ(List()->selectedItems().first()->row(), 3);
}

TEST_F(WireSafety, TheActivityLampLightsForUnitsAndNotForOurOwnBroadcasts) {
    Start({3, "", true});
    ASSERT_TRUE(WaitForUnits(3));
    // The share of looks, one about every 20 ms, at which the lamp was lit. The period must be
    // above zero, so that there is at least one sample to divide by.
    const auto litShare = [&](std::chrono::milliseconds period) {
        int samples = 0, lit = 0;
        const auto end = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < end) {
            RunEventsFor(20ms);
            ++samples;
            lit += W().activityLamp->State() != 0 ? 1 : 0;
        }
        return static_cast<double>(lit) / samples;
    };
    // Three reports and our own broadcast every 550 ms: lit for at least a period each round.
    EXPECT_GT(litShare(2200ms), 0.3);
    ASSERT_TRUE(lab->Command("silence all"));
    // Longer than one round, so that the lamp can go out after the last reports before the
    // sampling starts.
    RunEventsFor(600ms);
    EXPECT_EQ(litShare(1500ms), 0.0);  // only our own broadcasts go by
}

}  // namespace
