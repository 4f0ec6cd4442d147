#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>

#include "Lab.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "controls/GuiTestSupport.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"
#include "dialogs/SkinDialog.h"
#include "dialogs/SystemMessage.h"
#include "protocol/FrameHeader.h"
#include "protocol/OutputSettings.h"

using namespace quarventa;
using namespace quarventa::app;
using namespace std::chrono_literals;
using quarventa::testing::LogRecord;
using quarventa::testing::RunEventsUntil;

namespace {

// Three units with readable names; the first starts with channels 1 and 2 on.
const char* kUnits = R"(
[unit]
name     = Stage Left Rack
version  = V2.13
channels = 11000000
names    = Mixer | Amp L | Amp R | Sub L | Sub R | Monitors | Lights | Spare
[unit]
name     = Stage Right Rack
version  = V2.13
names    = none
[unit]
name     = Front of House
version  = V3.01
)";

// Direction "in" is traffic from the controller to a unit. The size is tested before the bytes are
// indexed, so short datagrams are rejected. The plain-text discovery request does not start with
// 0x5A and therefore never counts as a frame.
bool IsFrame(const LogRecord& r, char letter) {
    return r.direction == "in" && r.bytes.size() >= protocol::kHeaderSize && r.bytes[0] == 0x5A &&
           r.bytes[1] == 0x5A && r.bytes[2] == static_cast<uint8_t>(letter);
}

class ControllerE2e : public quarventa::testing::GuiTest {
  protected:
    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(lab);
        // This has to precede the panel's construction, because a socket stays in the network
        // namespace in which it was created.
        ASSERT_TRUE(lab.EnterControllerNamespace());
        panel = std::make_unique<ControlPanel>(dir.path());
        panel->show();
        ASSERT_TRUE(panel->ReceiverStarted());
    }

    void TearDown() override {
        // The panel goes first, while the simulator is still there. The hooks are global and
        // capture locals of the finished test, so they must not stay set for the next one.
        panel.reset();
        dialogs::SkinDialog::SetRunHook(nullptr);
        dialogs::SetSystemMessageHook(nullptr);
    }

    const PanelWidgets& W() const { return panel->Widgets(); }
    QTableWidget* List() const { return W().unitList; }

    // What the simulator received from the controller with this letter, from log line fromLine.
    std::vector<LogRecord> Received(char letter, size_t fromLine = 0) const {
        std::vector<LogRecord> found;
        const auto records = lab.LogRecords();
        // The mark is used directly as an index, which relies on LogRecords having one record per
        // log line.
        for (size_t i = fromLine; i < records.size(); ++i) {
            if (IsFrame(records[i], letter)) found.push_back(records[i]);
        }
        return found;
    }

    // Gives back the first matching frame from fromLine on, even if it was logged before the call,
    // or nothing once the timeout has passed.
    std::optional<LogRecord> WaitReceived(char letter, size_t fromLine,
                                          std::chrono::milliseconds timeout = 2s) const {
        return lab.WaitForLog([letter](const LogRecord& r) { return IsFrame(r, letter); }, timeout,
                              fromLine);
    }

    // The number of lines so far is the index of the next one. Taken just before an action, it
    // keeps earlier frames of the same letter out of the search.
    size_t LogMark() const { return lab.LogLines().size(); }

    // Waits for exactly this count, so it also fails if more units are listed.
    bool WaitForUnits(int count) {
        return RunEventsUntil([&] { return List()->rowCount() == count; }, 3s);
    }

    void ClickRow(int row) { quarventa::testing::ClickRow(*List(), row); }

    void DoubleClickRow(int row) { quarventa::testing::DoubleClickRow(*List(), row); }

    // Selects the unit in the list's row and connects to it.
    void ConnectToRow(int row) {
        // All three units are awaited first, because until then a row number may not refer to the
        // intended unit.
        ASSERT_TRUE(WaitForUnits(3));
        ClickRow(row);
        QTest::mouseClick(W().connectButton, Qt::LeftButton);
        ASSERT_TRUE(RunEventsUntil([&] { return panel->Core().IsConnected(); }, 2s));
        // The first status reply loads the settings; the operator types after that.
        ASSERT_TRUE(
            RunEventsUntil([&] { return panel->Core().Monitor().SettingsPending() == 0; }, 2s));
    }

    // Declared before the panel, so the units outlive it even without the reset in TearDown.
    quarventa::testing::Lab lab{{3, kUnits, true}};
    // Holds the panel's parameter file. Each test gets a new fixture and thus an empty directory,
    // so no selection carries over.
    QTemporaryDir dir;
    std::unique_ptr<ControlPanel> panel;
};

TEST_F(ControllerE2e, DiscoveryListsEveryUnitWithinAboutASecond) {
    ASSERT_TRUE(RunEventsUntil([&] { return List()->rowCount() == 3; }, 1500ms));
    const auto addresses = lab.UnitAddressTexts();
    for (int row = 0; row < 3; ++row) {
        // Rows have to follow the order of the simulator's units; other tests depend on this when
        // they pair a row with an entry of UnitAddresses.
        EXPECT_EQ(List()->item(row, 1)->text().toStdString(), addresses[static_cast<size_t>(row)]);
    }
    EXPECT_EQ(List()->item(0, 3)->text(), "Stage Left Rack");
    EXPECT_EQ(List()->item(2, 4)->text(), "V3.01");
    // One discovery broadcast about every 550 ms.
    const size_t mark = LogMark();
    // At one broadcast per 550 ms, a window of 1200 ms holds two or three, depending on where it
    // starts.
    QTest::qWait(1200);
    const auto broadcasts = lab.LogRecords();
    int discoveries = 0;
    for (size_t i = mark; i < broadcasts.size(); ++i) {
        const auto& r = broadcasts[i];
        discoveries += r.direction == "in" &&
                       std::string(r.bytes.begin(), r.bytes.end()) == "GetKorvaneDevInfo";
    }
    EXPECT_GE(discoveries, 2);
    EXPECT_LE(discoveries, 3);
}

TEST_F(ControllerE2e, ConnectSendsConnectThenAsksForNamesThenPollsEvery300ms) {
    const size_t mark = LogMark();
    ConnectToRow(0);
    const uint32_t unit = lab.UnitAddresses()[0];
    // Connecting is already over here, so the search starts from the mark taken before it.
    const auto connect = WaitReceived('A', mark);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->local, unit);
    // Thirteen bytes is the header alone; the connect frame has no payload.
    EXPECT_EQ(connect->bytes.size(), 13u);
    const auto names = WaitReceived('L', mark);
    ASSERT_TRUE(names);
    EXPECT_GE(names->time, connect->time);
    EXPECT_TRUE(W().connectionLamp->State());
    ASSERT_TRUE(RunEventsUntil([&] { return W().channelButtons[0]->text() == "Mixer"; }, 2s));

    // About five polls fit into 1600 ms at 300 ms each; four are required so that a slow machine
    // still passes.
    QTest::qWait(1600);
    const auto polls = Received('H', mark);
    ASSERT_GE(polls.size(), 4u);
    for (size_t i = 1; i < polls.size(); ++i) {
        const double gap = polls[i].time - polls[i - 1].time;
        // Times are in seconds. The limits leave room for timer jitter around 0.3.
        EXPECT_GT(gap, 0.2);
        EXPECT_LT(gap, 0.45);
        EXPECT_EQ(polls[i].local, unit);
    }
    // The status reply loads the channel buttons and the settings.
    EXPECT_TRUE(W().channelButtons[0]->IsChecked());
    EXPECT_TRUE(W().channelButtons[1]->IsChecked());
    // The first unit starts as 11000000, so the third channel is the first one that is off.
    EXPECT_FALSE(W().channelButtons[2]->IsChecked());

    panel->grab().save(QStringLiteral(QUARVENTA_SCREENSHOT_DIR "/main-window-connected.png"));
}

TEST_F(ControllerE2e, AChannelButtonSwitchesAndTurnsGreenWithTheNextStatus) {
    ConnectToRow(0);
    ASSERT_TRUE(RunEventsUntil([&] { return W().channelButtons[0]->IsChecked(); }, 2s));
    const size_t mark = LogMark();
    QTest::mouseClick(W().channelButtons[2], Qt::LeftButton);
    const auto sw = WaitReceived('E', mark);
    ASSERT_TRUE(sw);
    const protocol::FrameHeader h = protocol::FrameHeader::Decode(std::span(sw->bytes).first<13>());
    // Channel numbers in the frame start at 1, so button index 2 is sent as 3. The value 1
    // switches it on.
    EXPECT_EQ(h.argument, 3);
    EXPECT_EQ(h.value, 1u);
    // The button follows the status reply, not the click. With a poll every 300 ms, one second
    // leaves room for about three.
    EXPECT_TRUE(RunEventsUntil([&] { return W().channelButtons[2]->IsChecked(); }, 1s));
}

TEST_F(ControllerE2e, SubmittedDelaysAreAcknowledgedWithTheNotice) {
    ConnectToRow(0);
    // The values run from 0 to 280, all within the limit of 300 seconds, and all differ, so
    // swapped channels would be noticed.
    for (size_t i = 0; i < 8; ++i) W().delayEdits[i]->setText(QString::number(i * 40));
    QStringList notices;
    // Called when a dialog runs; done ends it in the operator's place.
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        auto* text = d.findChild<QWidget*>("text");
        notices << d.Title() + ": " + (text ? text->property("text").toString() : QString());
        d.done(1);
    });
    const size_t mark = LogMark();
    QTest::mouseClick(W().submitDelaysButton, Qt::LeftButton);
    const auto write = WaitReceived('I', mark);
    ASSERT_TRUE(write);
    // The 13-byte header is followed by 48 bytes of delay entries.
    ASSERT_EQ(write->bytes.size(), 61u);
    const protocol::DelayEntries sent =
        protocol::DecodeDelays(std::span(write->bytes).subspan<13, 48>());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].seconds, static_cast<int32_t>(i) * 40);
    // The notice waits for the unit's acknowledgement, so it can come later than the write seen in
    // the log.
    ASSERT_TRUE(RunEventsUntil([&] { return !notices.isEmpty(); }, 2s));
    EXPECT_EQ(notices, QStringList{"Warring: Param submit succeed!"});
}

// Qt's own timers and the notice's own nested loop: nothing here ticks the panel by hand.
TEST_F(ControllerE2e, AnOpenNoticeLeavesPollsAndDiscoveryRunningAndASecondAckOpensASecond) {
    ConnectToRow(0);
    int notices = 0, depth = 0, deepest = 0;
    // Starting at -1 separates a hook that never ran from one that ran and counted nothing.
    int pollsWhileOpen = -1, broadcastsWhileOpen = -1;
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        ++notices;
        // The hook is entered again while its first call is still waiting below. Depth goes 1, 2,
        // 1, 0, so deepest reaches 2 only if the notices overlap.
        deepest = std::max(deepest, ++depth);
        if (notices == 1) {
            const size_t mark = LogMark();
            QTest::qWait(1000);  // the operator reads the notice for a second
            pollsWhileOpen = static_cast<int>(Received('H', mark).size());
            broadcastsWhileOpen = 0;
            const auto records = lab.LogRecords();
            for (size_t i = mark; i < records.size(); ++i) {
                broadcastsWhileOpen += records[i].direction == "in" &&
                                       std::string(records[i].bytes.begin(),
                                                   records[i].bytes.end()) == "GetKorvaneDevInfo";
            }
            // The unit acknowledges once more while the first notice is still open.
            panel->Core().OnSubmitPowerUp();
            // Keeps events running inside the first notice so that the second acknowledgement can
            // arrive and open its own.
            RunEventsUntil([&] { return notices == 2; }, 2s);
        }
        --depth;
        d.done(1);
    });
    QTest::mouseClick(W().submitDelaysButton, Qt::LeftButton);
    // Depth has to be back at 0 as well, since the second notice finishes before the first one
    // does.
    ASSERT_TRUE(RunEventsUntil([&] { return notices == 2 && depth == 0; }, 5s)) << notices;
    EXPECT_GE(pollsWhileOpen, 3);
    EXPECT_GE(broadcastsWhileOpen, 1);
    EXPECT_EQ(deepest, 2) << "the second notice opens over the first";
}

TEST_F(ControllerE2e, AnOutOfRangeDelayIsRefusedAndNothingIsSent) {
    ConnectToRow(0);
    // One second above the five minutes, or 300 seconds, that the message names as the maximum.
    W().delayEdits[4]->setText("301");
    QString shown;
    dialogs::SetSystemMessageHook([&](QMessageBox& box) {
        shown = box.text();
        box.done(1);
    });
    const size_t mark = LogMark();
    QTest::mouseClick(W().submitDelaysButton, Qt::LeftButton);
    // No waiting is needed, as the refusal is shown during the click itself.
    EXPECT_EQ(shown, QString::fromUtf8("参数超过范围,最大5分钟!"));
    // Gives a wrongly sent frame time to reach the log before its absence is checked.
    QTest::qWait(400);
    EXPECT_TRUE(Received('I', mark).empty());
    // The refused value stays in the field for the operator to correct.
    EXPECT_EQ(W().delayEdits[4]->text(), "301");
}

TEST_F(ControllerE2e, PowerUpSubmitSendsAllEightFlags) {
    ConnectToRow(0);
    ASSERT_TRUE(RunEventsUntil([&] { return W().channelButtons[0]->IsChecked(); }, 2s));
    // Sets channels 1, 4 and 7, a pattern that reads differently backwards or shifted by one.
    for (size_t i = 0; i < 8; ++i) W().powerUpChecks[i]->setChecked(i % 3 == 0);
    dialogs::SkinDialog::SetRunHook([](dialogs::SkinDialog& d) { d.done(1); });
    const size_t mark = LogMark();
    QTest::mouseClick(W().submitPowerUpButton, Qt::LeftButton);
    const auto write = WaitReceived('J', mark);
    ASSERT_TRUE(write);
    // After the header comes one byte per channel, 13 + 8 = 21.
    ASSERT_EQ(write->bytes.size(), 21u);
    const std::vector<uint8_t> flags(write->bytes.begin() + 13, write->bytes.end());
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 1, 0}));
}

TEST_F(ControllerE2e, RenamingChannelsSendsTheNewNames) {
    ConnectToRow(0);
    dialogs::SkinDialog::SetRunHook([](dialogs::SkinDialog& d) {
        d.findChild<QLineEdit*>("name2")->setText("Drums");
        d.findChild<controls::SkinButton*>("ok")->click();
    });
    const size_t mark = LogMark();
    QTest::mouseClick(W().editButton, Qt::LeftButton);
    const auto write = WaitReceived('K', mark);
    ASSERT_TRUE(write);
    // After the header come eight names of 16 bytes each, 13 + 128 = 141.
    ASSERT_EQ(write->bytes.size(), 141u);
    // The second name fills bytes 29 to 44 of the frame. "Drums" takes five of them and zeros the
    // other eleven.
    const std::string slot2(write->bytes.begin() + 13 + 16, write->bytes.begin() + 13 + 32);
    EXPECT_EQ(slot2, std::string("Drums") + std::string(11, '\0'));
    EXPECT_EQ(W().channelButtons[1]->text(), "Drums");
}

TEST_F(ControllerE2e, EditingAUnitBroadcastsItsSettingsOnceAndListsThemAtOnce) {
    ASSERT_TRUE(WaitForUnits(3));
    ClickRow(1);
    const uint32_t newAddress = lab.UnitAddresses()[1] + 100;
    QString listedAddress, listedName;
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        d.findChild<QLineEdit*>("name")->setText("Renamed Rack");
        d.findChild<controls::IpAddressControl*>("ip")->SetAddress(newAddress);
        d.findChild<controls::SkinButton*>("ok")->click();
    });
    const size_t mark = LogMark();
    DoubleClickRow(1);
    // Read straight after the dialog closes, before waiting on anything, so the list must show the
    // edit without a new reply from the unit.
    listedAddress = List()->item(1, 1)->text();
    listedName = List()->item(1, 3)->text();
    const auto write = WaitReceived('F', mark);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->bytes.size(), 113u);
    // The address begins 64 bytes into the payload, lowest byte first, while the text checked
    // below starts with the highest.
    EXPECT_EQ(write->bytes[13 + 64], newAddress & 0xFF);  // little-endian in the frame
    // Leaves time for a repeated broadcast to show up, so that the count of one means something.
    QTest::qWait(300);
    EXPECT_EQ(Received('F', mark).size(), 1u);
    EXPECT_EQ(listedName, "Renamed Rack");
    EXPECT_EQ(listedAddress.toStdString(), std::to_string(newAddress >> 24) + "." +
                                               std::to_string((newAddress >> 16) & 255) + "." +
                                               std::to_string((newAddress >> 8) & 255) + "." +
                                               std::to_string(newAddress & 255));
}

TEST_F(ControllerE2e, ASilentUnitDropsOutAndEndsTheConnectionOnlyWhenItIsTheTarget) {
    ConnectToRow(0);
    ASSERT_TRUE(lab.Command("silence 2"));
    ASSERT_TRUE(RunEventsUntil([&] { return List()->rowCount() == 2; }, 13s));
    EXPECT_TRUE(panel->Core().IsConnected());
    ASSERT_TRUE(lab.Command("silence 1"));
    ASSERT_TRUE(RunEventsUntil([&] { return List()->rowCount() == 1; }, 13s));
    EXPECT_FALSE(panel->Core().IsConnected());
    EXPECT_FALSE(W().connectionLamp->State());
    // What it showed was its own: nothing of it stays looking live.
    for (QLineEdit* delay : W().delayEdits) EXPECT_EQ(delay->text(), QStringLiteral("0"));
    EXPECT_EQ(W().unitIdEdit->text(), QString());
    EXPECT_TRUE(W().connectionNotice->text().endsWith(QStringLiteral(" stopped answering")));
    EXPECT_EQ(W().connectionLamp->toolTip(), W().connectionNotice->text());
}

TEST_F(ControllerE2e, AConnectNobodyAnswersIsSaidBesideTheLampAfterOneFrame) {
    ASSERT_TRUE(WaitForUnits(3));
    ASSERT_TRUE(lab.Command("silence 3"));
    ClickRow(2);
    EXPECT_EQ(W().unitIdEdit->text(), QString());  // nothing said by the unit yet
    const size_t mark = LogMark();
    QTest::mouseClick(W().connectButton, Qt::LeftButton);
    ASSERT_TRUE(RunEventsUntil([&] { return !W().connectionNotice->text().isEmpty(); }, 3s));
    const QString address = List()->item(2, 1)->text();
    EXPECT_EQ(W().connectionNotice->text(), QStringLiteral("No answer from ") + address);
    EXPECT_EQ(W().connectionLamp->toolTip(), W().connectionNotice->text());
    EXPECT_FALSE(W().connectionLamp->State());
    EXPECT_EQ(Received('A', mark).size(), 1u);
    panel->grab().save(QStringLiteral(QUARVENTA_SCREENSHOT_DIR "/main-window-no-answer.png"));

    ASSERT_TRUE(lab.Command("resume 3"));
    QTest::mouseClick(W().connectButton, Qt::LeftButton);
    EXPECT_TRUE(W().connectionNotice->text().isEmpty());
    ASSERT_TRUE(RunEventsUntil([&] { return panel->Core().IsConnected(); }, 2s));
    EXPECT_TRUE(W().connectionNotice->text().isEmpty());
}

TEST_F(ControllerE2e, ASecondControllerInTheSameNamespaceListsNothing) {
    QTemporaryDir otherDir;
    ControlPanel second(otherDir.path());
    EXPECT_FALSE(second.ReceiverStarted());
    // Both panels share one event loop, so by the time the first has listed its units the second
    // has had the same chance to do so.
    ASSERT_TRUE(WaitForUnits(3));
    EXPECT_EQ(second.Widgets().unitList->rowCount(), 0);
}

TEST_F(ControllerE2e, ClosingWritesTheParameterFileWithTheSelectedAddress) {
    ASSERT_TRUE(WaitForUnits(3));
    // Selecting the row is enough for its address to be saved; no connection is made.
    ClickRow(2);
    panel->close();
    QFile file(dir.filePath("SystemParam.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 40);
    const uint32_t unit = lab.UnitAddresses()[2];
    for (int i = 0; i < 4; ++i) {
        // The file begins with the address, lowest byte first: 0x01020304 would be stored as 04 03
        // 02 01.
        EXPECT_EQ(static_cast<uint8_t>(bytes[i]), (unit >> (8 * i)) & 0xFF);
    }
}

}  // namespace
