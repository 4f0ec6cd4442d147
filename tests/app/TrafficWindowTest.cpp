// The traffic window on a fake transport: opened from the File menu beside the main window, it
// shows what the inbox and the sender counted and the last frames, and copies them; a wire log
// that cannot be written is said once and the window goes on. And the controller's arguments.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeTransport.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "app/ControllerOptions.h"
#include "app/FrameTableModel.h"
#include "app/TrafficWindow.h"
#include "controls/GuiTestSupport.h"
#include "dialogs/SkinDialog.h"
#include "protocol/Frame.h"
#include "protocol/Requests.h"
#include "protocol/UnitInfo.h"
#include "wirelog/FrameFields.h"

using namespace quarventa;
using namespace std::chrono_literals;
using quarventa::testing::FakeTransport;
using quarventa::testing::RunEventsFor;
using quarventa::testing::RunEventsUntil;

namespace {

// Two senders are needed because the handling depends on who sent a datagram: a report from a unit
// that is not connected is still acted on, while a status reply from such a unit is counted as
// ignored.
const protocol::Ipv4Address kUnit = protocol::Ipv4Address::FromOctets(10, 0, 0, 5);
const protocol::Ipv4Address kOtherUnit = protocol::Ipv4Address::FromOctets(10, 0, 0, 6);

std::vector<uint8_t> Bytes(const protocol::Frame& frame) {
    // Copies the bytes out of the frame, since callers pass a temporary that is gone once their
    // statement ends. The braces hold two iterators, which cannot convert to uint8_t, so the
    // vector takes them as a range and not as two elements.
    return {frame.view().begin(), frame.view().end()};
}

std::vector<uint8_t> ReportFrom(protocol::Ipv4Address address) {
    protocol::UnitInfo info;
    info.name = {'R', 'a', 'c', 'k'};
    info.ipAddress = address.Value();
    info.identity = {7, 1, 1};
    uint8_t payload[protocol::UnitInfo::kSize];
    info.Encode(payload, protocol::AddressOrder::Network);
    return Bytes(protocol::BuildFrame(protocol::FrameCommand::UnitInfoReport, 0, 0, payload));
}

// The payload is left zeroed because nothing here looks at its fields: the reply is judged by its
// command letter and by who sent it.
std::vector<uint8_t> StatusReply() {
    uint8_t payload[protocol::kStatusPayloadSize] = {};
    return Bytes(protocol::BuildFrame(protocol::FrameCommand::GetStatus, 0, 0, payload));
}

// The value shown beside the label in the first column, or "" when no row has it.
QString Shown(const QTableWidget* table, const QString& label, int column = 1) {
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* name = table->item(row, 0);
        const QTableWidgetItem* value = table->item(row, column);
        // item() gives null for a cell that was never filled, so such a row is passed over. A
        // missing label therefore reads as "", and a check for "0" fails on it instead of passing
        // by accident. The first matching row wins.
        if (name && value && name->text() == label) return value->text();
    }
    return {};
}

// Searches the first menu of the bar by exact text and returns null when no entry matches, so
// callers check the result before triggering it.
QAction* MenuEntry(app::ControlPanel& panel, const QString& text) {
    for (QAction* action : panel.MenuBar()->actions().value(0)->menu()->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

class TrafficWindowTest : public quarventa::testing::GuiTest {
  protected:
    void SetUp() override {
        auto transport = std::make_unique<FakeTransport>();
        // The raw pointer is taken before the transport is moved into the panel, which owns it
        // from then on. It may be used until TearDown resets the panel.
        wire = transport.get();
        panel = std::make_unique<app::ControlPanel>(dir.path(), std::move(transport));
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // The hook runs in place of the modal loop, so a dialog that appears is counted and ended
        // at once instead of blocking the test.
        dialogs::SkinDialog::SetRunHook([this](dialogs::SkinDialog& d) {
            ++dialogs;
            d.done(1);
        });
    }
    void TearDown() override {
        // The panel goes first, while the hook is still in place for a dialog raised during its
        // destruction. The hook is then cleared because it captures this fixture and is set on the
        // class, so it would outlive the test.
        panel.reset();
        dialogs::SkinDialog::SetRunHook(nullptr);
    }

    // Goes through the menu entry as an operator would. The checks are EXPECT because gtest's
    // ASSERT returns without a value and cannot be used in a function that returns a pointer;
    // callers assert on the result themselves.
    app::TrafficWindow* Open() {
        QAction* entry = MenuEntry(*panel, QStringLiteral("Traffic"));
        EXPECT_NE(entry, nullptr);
        if (entry) entry->trigger();
        return panel->Traffic();
    }

    QTemporaryDir dir;
    FakeTransport* wire = nullptr;
    std::unique_ptr<app::ControlPanel> panel;
    int dialogs = 0;
};

TEST_F(TrafficWindowTest, OpensBesideTheMainWindowAndShowsEachCountWhereItMoved) {
    app::TrafficWindow* traffic = Open();
    ASSERT_NE(traffic, nullptr);
    EXPECT_TRUE(traffic->isVisible());
    EXPECT_TRUE(traffic->isWindow());
    EXPECT_FALSE(traffic->isModal());
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(traffic->PortLabel()->text().contains(QStringLiteral("is bound")));

    // The target is the IP field's address; these come from elsewhere.
    wire->Deliver(ReportFrom(kUnit), kUnit);
    // The same report from port 1203 must fall at the port test. It adds to the received and
    // dropped counts, but not to the count of its letter, which stays at 1 below.
    wire->Deliver(ReportFrom(kUnit), kUnit, 1203);
    wire->Deliver(StatusReply(), kOtherUnit);
    // The discovery text is plain characters with no frame around it, so it passes the port test
    // and is then counted as a frame without the magic.
    const std::string text(protocol::kDiscoveryRequest);
    wire->Deliver(std::vector<uint8_t>(text.begin(), text.end()), kOtherUnit);
    QTableWidget* counts = traffic->Counts();
    ASSERT_TRUE(RunEventsUntil(
        [&] { return Shown(counts, QStringLiteral("Datagrams received")) == QStringLiteral("4"); },
        2s));
    // The four datagrams split into four different outcomes, 1 + 1 + 1 + 1 = 4, so a datagram
    // counted twice or under the wrong heading shows up here. No events run between these checks,
    // so the table cannot change while it is read.
    EXPECT_EQ(Shown(counts, QStringLiteral("Dropped: not sent from port 1202")), "1");
    EXPECT_EQ(Shown(counts, QStringLiteral("Frames without the magic")), "1");
    EXPECT_EQ(Shown(counts, QStringLiteral("Ignored: not from the connected unit")), "1");
    EXPECT_EQ(Shown(counts, QStringLiteral("Acted on")), "1");
    EXPECT_EQ(Shown(counts, QStringLiteral("Dropped: the other queue lane was full")), "0");

    QTableWidget* letters = traffic->Letters();
    // Column 2 holds what was received and column 1, the default of Shown, what was sent. The
    // status reply is counted by its letter although it was ignored.
    EXPECT_EQ(Shown(letters, QStringLiteral("0 UnitInfoReport"), 2), "1");
    EXPECT_EQ(Shown(letters, QStringLiteral("H GetStatus"), 2), "1");
    // The first discovery broadcast goes out on the 11th tick.
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            // The count is read again on each pass because the panel's timer keeps broadcasting; a
            // value taken once beforehand could be overtaken before the table is redrawn. With
            // ticks of 50 ms the 11th comes after about 550 ms, well inside the 2 s allowed.
            const uint64_t sent = panel->Tap().Counts().discovery;
            return sent > 0 &&
                   Shown(letters, QStringLiteral("discovery text")) == QString::number(sent);
        },
        2s));
    EXPECT_EQ(Shown(traffic->Units(), QStringLiteral("10.0.0.5")), QStringLiteral("Rack"));
    EXPECT_TRUE(traffic->ConnectionLabel()->text().startsWith(QStringLiteral("Not connected")));

    // The frames: the three that passed the port test, and what the window sent.
    const app::FrameTableModel* frames = traffic->FrameModel();
    ASSERT_TRUE(RunEventsUntil(
        [&] { return frames->rowCount() == static_cast<int>(panel->Tap().History().Total()); },
        2s));
    // Stays -1 when no row matches, which the assertion after the loop catches before the row is
    // used as an index. One match is expected, since the report from port 1203 was dropped before
    // it could be listed.
    int reportRow = -1;
    for (int row = 0; row < frames->rowCount(); ++row) {
        if (frames->CellText(row, app::FrameTableModel::kLetter) ==
            QStringLiteral("0 UnitInfoReport")) {
            reportRow = row;
        }
    }
    ASSERT_GE(reportRow, 0);
    EXPECT_EQ(frames->CellText(reportRow, app::FrameTableModel::kDirection), "in");
    EXPECT_EQ(frames->CellText(reportRow, app::FrameTableModel::kAddress), "10.0.0.5:1202");
    // The length is that of the whole frame, not of the payload alone. In the bytes checked next,
    // 30 is the character '0' in hexadecimal, the same letter that the letter column shows.
    EXPECT_EQ(frames->CellText(reportRow, app::FrameTableModel::kLength), "113");
    EXPECT_TRUE(frames->CellText(reportRow, app::FrameTableModel::kBytes)
                    .startsWith(QStringLiteral("5a 5a 30 00 00")));

    // Select and Ctrl+C copies that row; Copy with nothing selected copies them all.
    QTableView* view = traffic->Frames();
    view->selectRow(reportRow);
    // Emptied first, so that text left from an earlier copy cannot satisfy the check.
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), frames->RowText(reportRow) + '\n');
    view->clearSelection();
    QTest::mouseClick(traffic->CopyButton(), Qt::LeftButton);
    // Each copied row ends in a newline, so a plain split would add an empty last part and make
    // the count one too high.
    const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(copied.size(), frames->rowCount() - 1);  // one more may have come meanwhile
    EXPECT_TRUE(copied.contains(frames->RowText(reportRow)));
}

TEST_F(TrafficWindowTest, RedrawsAFewTimesASecondWhileShownAndNotAtAllWhileHidden) {
    app::TrafficWindow* traffic = Open();
    ASSERT_NE(traffic, nullptr);
    const int before = traffic->Refreshes();
    // The time is measured because RunEventsFor may run longer than asked on a busy machine, and
    // the limit has to grow with it. If the rate were 4 a second and the wait took 2.3 s, the
    // limit would be 9 + 1 = 10; the extra one allows for a redraw at the edge of the interval.
    const auto start = std::chrono::steady_clock::now();
    RunEventsFor(2s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int shown = traffic->Refreshes() - before;
    EXPECT_LE(shown, static_cast<int>(seconds * app::TrafficWindow::kRefreshesPerSecond) + 1);
    EXPECT_GE(shown, 2) << "kept current";
    traffic->hide();
    const int hidden = traffic->Refreshes();
    // Long enough for a redraw to fall due if hiding the window had not stopped them.
    RunEventsFor(600ms);
    EXPECT_EQ(traffic->Refreshes(), hidden);
    // Opened again, it is the same window, brought up to date at once.
    EXPECT_EQ(Open(), traffic);
    // Exactly one more, with no events run by the test since the window was reopened: the redraw
    // has to come from showing it, not from a later timer tick.
    EXPECT_EQ(traffic->Refreshes(), hidden + 1);
}

// A log that cannot be opened is said at start; one that fails on writing (a full disk:
// /dev/full takes the open and refuses every write) when the writer finds out. Once each, and
// the window goes on sending and its traffic window opens.
TEST(TrafficWireLog, ALogThatCannotBeWrittenIsSaidOnceAndTheWindowGoesOn) {
    // This test has no fixture to set up the application, and QApplication must exist before the
    // first widget is made.
    quarventa::testing::GuiApp();
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"a folder that does not exist", QStringLiteral("/nonexistent-quarventa/wire.log")},
        {"a full disk", QStringLiteral("/dev/full")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList messages;
        // Installed before the panel is built, so a message raised as early as the constructor is
        // caught too. It captures messages, which lives for one pass of the loop; the next pass
        // replaces the hook and the line after the loop clears it.
        dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
            // The text is read through the Qt property, so the kind of widget that holds it does
            // not matter. Without such a child the dialog's title stands in, and the check for the
            // path then fails with that title in its output.
            auto* text = d.findChild<QWidget*>(QStringLiteral("text"));
            messages << (text ? text->property("text").toString() : d.Title());
            d.done(1);
        });
        QTemporaryDir dir;
        auto transport = std::make_unique<FakeTransport>();
        FakeTransport* wire = transport.get();
        app::ControlPanel panel(dir.path(), std::move(transport), c.path);
        panel.show();
        ASSERT_TRUE(RunEventsUntil([&] { return !messages.isEmpty(); }, 4s));
        // Taken after the message, so the growth checked below proves that sending went on past
        // the failure and not merely before it.
        const size_t sentAfterMessage = wire->sent.size();
        RunEventsFor(1500ms);  // past the writer's next flush
        ASSERT_EQ(messages.size(), 1) << messages.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(messages[0].contains(c.path)) << messages[0].toStdString();
        EXPECT_GT(wire->sent.size(), sentAfterMessage) << "the timer stopped sending";
        QAction* entry = MenuEntry(panel, QStringLiteral("Traffic"));
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        ASSERT_NE(panel.Traffic(), nullptr);
        EXPECT_TRUE(panel.Traffic()->isVisible());
        // Opening the traffic window must not raise the message a second time.
        EXPECT_EQ(messages.size(), 1);
        panel.close();
    }
    dialogs::SkinDialog::SetRunHook(nullptr);
}

// The pointers refer to the strings in words, so words must outlive the result. There is no
// closing null pointer; the parser is given the count instead.
std::vector<const char*> Argv(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return argv;
}

TEST(ControllerArguments, TheWireLogItsOwnAndQtsOptionsLeftForQt) {
    const struct {
        std::vector<std::string> words;
        bool leaveOthers;
        int exitStatus;       // -1: runs
        const char* logPath;  // when it runs
        const char* output;   // part of what it prints
    } cases[] = {
        {{"quarventa"}, false, -1, "", ""},
        {{"quarventa", "--wire-log", "/tmp/w.log"}, false, -1, "/tmp/w.log", ""},
        {{"quarventa", "--wire-log=/tmp/w.log"}, false, -1, "/tmp/w.log", ""},
        {{"quarventa", "-platform", "offscreen", "--wire-log", "w.log"}, true, -1, "w.log", ""},
        {{"quarventa", "--wire-log"}, true, 2, "", "--wire-log"},
        {{"quarventa", "--wirelog", "w.log"}, false, 2, "", "--wirelog"},
        {{"quarventa", "--help"}, true, 0, "", "--wire-log FILE"},
        {{"quarventa", "--version"}, true, 0, "", "quarventa 1.1"},
        {{"quarventa", "--version"}, true, 0, "", "Apache License, Version 2.0"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& w : c.words) line += w + ' ';
        SCOPED_TRACE(line);
        const auto argv = Argv(c.words);
        const app::ParsedArguments parsed = app::ParseControllerArguments(
            static_cast<int>(argv.size()), argv.data(), c.leaveOthers);
        if (c.exitStatus < 0) {
            ASSERT_TRUE(parsed.options);
            EXPECT_EQ(parsed.options->wireLogPath, c.logPath);
        } else {
            EXPECT_FALSE(parsed.options);
            EXPECT_EQ(parsed.exitStatus, c.exitStatus);
            EXPECT_NE(parsed.output.find(c.output), std::string::npos) << parsed.output;
        }
    }
}

}  // namespace
