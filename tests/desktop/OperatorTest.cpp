// The built controller as an operator meets it: a real X server and window manager, the mouse
// and the keyboard through XTEST, the unit simulator on a lab network, and every effect counted
// as frames on the simulator's wire log.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DesktopMain.h"
#include "Lab.h"
#include "app/ControlPanel.h"
#include "app/PanelSurface.h"
#include "app/PanelTemplate.h"
#include "controls/DialogUnits.h"
#include "protocol/Requests.h"

using namespace quarventa;
using namespace std::chrono_literals;
using quarventa::testing::LogRecord;
using quarventa::testing::TheDesktop;

namespace {

const char* kUnits = R"(
[unit]
name = Rack A
powerup = 0 0 0 0 0 0 0 0
[unit]
name = Rack B
powerup = 0 0 0 0 0 0 0 0
[unit]
name = Rack C
powerup = 0 0 0 0 0 0 0 0
)";

// Polls what another program shows until it holds.
bool Eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (holds()) return true;
        std::this_thread::sleep_for(30ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The controller under test: this build's, or another one named by QUARVENTA_CONTROLLER (to
// see what an older build does under the same hands).
std::string ControllerPath() {
    const char* other = std::getenv("QUARVENTA_CONTROLLER");
    return other && *other ? other : QUARVENTA_CONTROLLER_PATH;
}

const std::string kMainTitle = "^QUARVENTA V1\\.1$";

bool IsFrameIn(const LogRecord& r, char letter) {
    return r.direction == "in" && r.bytes.size() >= 13 && r.bytes[0] == 0x5A &&
           r.bytes[1] == 0x5A && r.bytes[2] == static_cast<uint8_t>(letter);
}

bool IsDiscoveryIn(const LogRecord& r) {
    return r.direction == "in" &&
           std::string(r.bytes.begin(), r.bytes.end()) == protocol::kDiscoveryRequest;
}

// Where the controls of the window lie, in pixels of its client area, read off a window built
// in this process on the same display (same fonts, same style) rather than typed in.
struct WindowLayout {
    int menuHeight = 0;
    QPoint fileMenu;
    int listTop = 0;  // first row's top, in the surface
    int rowHeight = 0;

    static WindowLayout Measure() {
        QTemporaryDir dir;
        app::ControlPanel probe(dir.path());
        WindowLayout layout;
        layout.menuHeight = probe.Surface()->y();
        layout.fileMenu =
            probe.MenuBar()->actionGeometry(probe.MenuBar()->actions().at(0)).center();
        QTableWidget* list = probe.Widgets().unitList;
        layout.listTop =
            list->y() + list->frameWidth() + list->horizontalHeader()->sizeHint().height();
        layout.rowHeight = list->verticalHeader()->defaultSectionSize();
        return layout;
    }

    QRect ControlRect(int id) const {
        for (const app::ControlEntry& entry : app::PanelControls()) {
            if (entry.id == id) {
                return controls::TemplateRect(entry.units).translated(0, menuHeight);
            }
        }
        ADD_FAILURE() << "no control " << id;
        return {};
    }
    QPoint Control(int id) const { return ControlRect(id).center(); }
    QPoint Row(int row) const {
        return {80, menuHeight + listTop + row * rowHeight + rowHeight / 2};
    }
};

class OperatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(lab);
        ASSERT_TRUE(desktop.IsUp()) << desktop.Problem();
        layout = WindowLayout::Measure();
        controller = Start();
        window = desktop.WaitForWindow(kMainTitle, 10s);
        ASSERT_FALSE(window.empty()) << controller->Output();
        desktop.Activate(window);
        // Three units answer the first broadcasts.
        ASSERT_TRUE(lab.WaitForLog(IsDiscoveryIn, 5s).has_value());
        std::this_thread::sleep_for(800ms);
    }

    std::unique_ptr<quarventa::testing::DesktopProgram> Start(
        const std::vector<std::string>& environment = {}, const std::string& savedBy = {}) {
        auto program = std::make_unique<quarventa::testing::DesktopProgram>(
            desktop, ControllerPath(), lab.NamespacePath(true), environment, savedBy);
        EXPECT_TRUE(program->Started());
        return program;
    }

    void Click(QPoint at, int count = 1) { desktop.Click(window, at.x(), at.y(), count); }

    size_t Mark() const { return lab.LogLines().size(); }
    int Count(char letter, size_t from) const {
        const auto records = lab.LogRecords();
        int n = 0;
        for (size_t i = from; i < records.size(); ++i) n += IsFrameIn(records[i], letter);
        return n;
    }
    int Discoveries(size_t from) const {
        const auto records = lab.LogRecords();
        int n = 0;
        for (size_t i = from; i < records.size(); ++i) n += IsDiscoveryIn(records[i]);
        return n;
    }
    std::optional<LogRecord> WaitFor(char letter, size_t from, std::chrono::milliseconds t = 2s) {
        return lab.WaitForLog([letter](const LogRecord& r) { return IsFrameIn(r, letter); }, t,
                              from);
    }

    // Selects the first row and presses CONNECT; the unit's names come back.
    void ConnectToFirstRow() {
        const size_t mark = Mark();
        Click(layout.Row(0));
        Click(layout.Control(app::id::kConnect));
        ASSERT_TRUE(WaitFor('A', mark).has_value()) << "CONNECT sent nothing";
        ASSERT_TRUE(WaitFor('L', mark).has_value()) << "no names request after the ack";
        std::this_thread::sleep_for(700ms);  // the first status reply loads the settings
    }

    quarventa::testing::XDesktop& desktop = TheDesktop();
    quarventa::testing::Lab lab{{3, kUnits, true}};
    WindowLayout layout;
    std::unique_ptr<quarventa::testing::DesktopProgram> controller;
    std::string window;
};

TEST_F(OperatorTest, TheFileMenuOpensByMouseAltFAndF10) {
    const auto popups = [&] { return desktop.VisibleWindowsOfClass("quarventa").size(); };
    ASSERT_EQ(popups(), 1u);
    ASSERT_GT(layout.menuHeight, 0);
    Click(layout.fileMenu);
    EXPECT_TRUE(Eventually([&] { return popups() == 2; }, 2s)) << "mouse";
    desktop.Keys({"Escape"});
    EXPECT_TRUE(Eventually([&] { return popups() == 1; }, 2s));
    desktop.Keys({"F10"});
    EXPECT_TRUE(Eventually([&] { return popups() == 2; }, 2s)) << "F10";
    desktop.Keys({"Escape"});
    EXPECT_TRUE(Eventually([&] { return popups() == 1; }, 2s));

    desktop.Keys({"alt+f", "Up", "Return"});  // the last entry: About...
    EXPECT_FALSE(desktop.WaitForWindow("^About\\.\\.\\.$", 3s).empty()) << "Alt+F";
    desktop.Keys({"space"});  // OK has the focus
    EXPECT_TRUE(desktop.WaitForNoWindow("^About\\.\\.\\.$", 3s));
    desktop.Keys({"alt+f", "Return"});  // the first: Traffic, a window beside this one
    EXPECT_FALSE(desktop.WaitForWindow("^QUARVENTA traffic$", 3s).empty());
    desktop.Activate(window);
    desktop.Keys({"alt+f", "Down", "Return"});  // the second: User's manual
    EXPECT_FALSE(desktop.WaitForWindow("^User's manual$", 3s).empty());
}

// A window's frame on the screen as the X server has it.
QRect Geometry(const quarventa::testing::XDesktop& desktop, const std::string& window) {
    const std::string shell = desktop.Xdotool({"getwindowgeometry", "--shell", window});
    const auto value = [&](const std::string& key) {
        const size_t at = shell.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + key.size() + 1);
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

TEST_F(OperatorTest, TheTrafficWindowOpensBesideThePanelAndWhereItWasLeftLastTime) {
    desktop.Keys({"alt+f", "Return"});
    std::string traffic = desktop.WaitForWindow("^QUARVENTA traffic$", 3s);
    ASSERT_FALSE(traffic.empty());
    std::this_thread::sleep_for(500ms);  // placed by the window manager
    const QRect main = Geometry(desktop, window);
    const QRect opened = Geometry(desktop, traffic);
    ASSERT_TRUE(main.isValid() && opened.isValid());
    EXPECT_FALSE(opened.intersects(main))
        << "over the panel: " << opened.x() << "," << opened.y() << " " << opened.width() << "x"
        << opened.height() << " main " << main.x() << "," << main.y() << " " << main.width() << "x"
        << main.height();

    desktop.Xdotool({"windowmove", "--sync", traffic, "150", "120"});
    std::this_thread::sleep_for(300ms);
    const QRect left = Geometry(desktop, traffic);
    controller->Stop();  // as a session's end does: the panel saves on SIGTERM
    ASSERT_TRUE(std::filesystem::exists(controller->Directory() + "/TrafficWindow.ini"));

    auto again = Start({}, controller->Directory());
    window = desktop.WaitForWindow(kMainTitle, 10s);
    ASSERT_FALSE(window.empty()) << again->Output();
    desktop.Activate(window);
    desktop.Keys({"alt+f", "Return"});
    traffic = desktop.WaitForWindow("^QUARVENTA traffic$", 3s);
    ASSERT_FALSE(traffic.empty());
    std::this_thread::sleep_for(500ms);
    const QRect reopened = Geometry(desktop, traffic);
    EXPECT_LE((reopened.topLeft() - left.topLeft()).manhattanLength(), 2)
        << reopened.x() << "," << reopened.y() << " against " << left.x() << "," << left.y();
    EXPECT_EQ(reopened.size(), left.size());
}

TEST_F(OperatorTest, OneClickIsOneEffectAndADoubleClickOpensTheUnitOnce) {
    ConnectToFirstRow();
    // A click on the connected unit's row asks for its names once.
    size_t mark = Mark();
    Click(layout.Row(0));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(Count('L', mark), 1) << "names requests for one click";

    // A double-click: its first click selects (one request), the second opens the unit.
    mark = Mark();
    Click(layout.Row(0), 2);
    const std::string dialog = desktop.WaitForWindow("^Device information$", 3s);
    ASSERT_FALSE(dialog.empty());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Count('L', mark), 1) << "names requests for one double-click";
    desktop.Keys({"Tab", "space"});  // from OK to CANCEL, pressed
    EXPECT_TRUE(desktop.WaitForNoWindow("^Device information$", 3s));
    EXPECT_EQ(Count('F', mark), 0) << "CANCEL sends nothing";

    // The gesture left nothing behind: the next click is a click.
    mark = Mark();
    desktop.Activate(window);
    Click(layout.Row(0));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(Count('L', mark), 1);
}

TEST_F(OperatorTest, TabLeavesTheListAndWalksTheControlsInTheirOrder) {
    ConnectToFirstRow();
    Click(layout.Row(0));  // the list has the focus
    std::this_thread::sleep_for(700ms);
    // From the list: unit ID, connect IDs, then the power-up box of channel 1.
    size_t mark = Mark();
    desktop.Keys({"Tab", "Tab", "Tab", "space"});
    // Seven more boxes, then the power-up Submit.
    desktop.Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    const auto written = WaitFor('J', mark);
    ASSERT_TRUE(written.has_value()) << "Tab never reached the power-up Submit";
    ASSERT_EQ(written->bytes.size(), 21u);
    EXPECT_EQ(written->bytes[13], 1) << "channel 1 was ticked by keyboard";
    EXPECT_EQ(std::count(written->bytes.begin() + 14, written->bytes.end(), 1), 0);
    // The unit accepts; its notice takes the focus until it is closed.
    ASSERT_FALSE(desktop.WaitForWindow("^Warring$", 3s).empty());
    desktop.Keys({"space"});
    ASSERT_TRUE(desktop.WaitForNoWindow("^Warring$", 3s));
    // Back on the power-up Submit: the next stop is Edit, which opens the channel names.
    desktop.Keys({"Tab", "space"});
    EXPECT_FALSE(desktop.WaitForWindow("^Setup channel name$", 3s).empty());
}

// The power-up boxes are narrow: a click on a box's caption ticks it as a click on its
// indicator does, and the power-up Submit then writes just those channels.
TEST_F(OperatorTest, APowerUpBoxTicksByItsCaptionAndByItsIndicator) {
    ConnectToFirstRow();
    const QRect third = layout.ControlRect(app::id::kFirstPowerUpCheck + 2);
    const QRect sixth = layout.ControlRect(app::id::kFirstPowerUpCheck + 5);
    Click({third.right() - 3, third.center().y()});  // on the caption "3"
    Click({sixth.left() + 5, sixth.center().y()});   // on the indicator
    std::this_thread::sleep_for(300ms);
    const size_t mark = Mark();
    Click(layout.Control(app::id::kSubmitPowerUp));
    const auto written = WaitFor('J', mark);
    ASSERT_TRUE(written.has_value()) << "the power-up Submit sent nothing";
    ASSERT_EQ(written->bytes.size(), 21u);
    const std::vector<uint8_t> channels(written->bytes.begin() + 13, written->bytes.end());
    EXPECT_EQ(channels, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 0, 0}));
    ASSERT_FALSE(desktop.WaitForWindow("^Warring$", 3s).empty());
    desktop.Keys({"space"});
    EXPECT_TRUE(desktop.WaitForNoWindow("^Warring$", 3s));
}

TEST_F(OperatorTest, TheSubmitNoticeLeavesPollingAndDiscoveryRunning) {
    ConnectToFirstRow();
    size_t mark = Mark();
    Click(layout.Control(app::id::kSubmitDelays));
    ASSERT_TRUE(WaitFor('I', mark).has_value());
    ASSERT_FALSE(desktop.WaitForWindow("^Warring$", 3s).empty()) << "no notice";
    mark = Mark();
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(Count('H', mark), 4) << "polls while the notice is open";
    EXPECT_GE(Discoveries(mark), 2) << "broadcasts while the notice is open";
    desktop.Keys({"space"});
    EXPECT_TRUE(desktop.WaitForNoWindow("^Warring$", 3s));
}

TEST_F(OperatorTest, ASecondControllerSaysOncePlainlyThatThePortIsTaken) {
    EXPECT_TRUE(desktop.VisibleWindows("^Warning$").empty());
    auto second = Start();
    ASSERT_FALSE(desktop.WaitForWindow("^Warning$", 5s).empty()) << second->Output();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(desktop.VisibleWindows("^Warning$").size(), 1u);
    desktop.Keys({"space"});
    EXPECT_TRUE(desktop.WaitForNoWindow("^Warning$", 3s));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(desktop.VisibleWindows("^Warning$").empty()) << "said more than once";
    EXPECT_EQ(desktop.VisibleWindows(kMainTitle).size(), 2u) << "the second window stays open";
}

// Qt's own account of repaints (its widget-painting log) says which widget asked for each one.
// Connected, with the caret left in the IP field, after the caret's blink timeout: only the
// activity lamp repaints (it shows the replies), nothing else does, and the window is not
// flushed more often than the lamp changes.
TEST_F(OperatorTest, ConnectedAndLeftAloneOnlyTheActivityLampRepaints) {
    controller->Stop();
    controller = Start({"QT_LOGGING_RULES=qt.widgets.painting=true"});
    window = desktop.WaitForWindow(kMainTitle, 10s);
    ASSERT_FALSE(window.empty()) << controller->Output();
    desktop.Activate(window);
    std::this_thread::sleep_for(1500ms);  // the first discovery round answered
    ConnectToFirstRow();
    Click(layout.Control(app::id::kIpControl));  // the caret blinks there now
    std::this_thread::sleep_for(11s);            // past its timeout

    const std::string before = controller->Output();
    // The log is on: the window's first frames are in it.
    ASSERT_NE(before.find(" dirty with "), std::string::npos) << before.substr(0, 2000);
    constexpr int kSeconds = 4;
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const std::string log = controller->Output().substr(before.size());
    int lampMarks = 0, flushes = 0;
    std::vector<std::string> others;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = log.substr(at, end - at);
        if (line.find("Painting and flushing") != std::string::npos) ++flushes;
        if (line.find(" dirty with ") == std::string::npos) continue;
        if (line.find("name=\"c1173\"") != std::string::npos) {
            ++lampMarks;
        } else {
            others.push_back(line);
        }
    }
    // The lamp goes dark only when a whole period of its timer passed without a datagram, so
    // how often it repaints depends on how the polls fall; never more than twice per poll.
    EXPECT_LE(lampMarks, 7 * kSeconds);
    EXPECT_LE(flushes, lampMarks);
    EXPECT_TRUE(others.empty()) << others.size() << " other repaints, the first: "
                                << (others.empty() ? "" : others.front());
}

// Qt's own geometry on the X server, not the offscreen platform: the bar keeps its height.
TEST(DesktopWindow, TheClientAreaStartsBelowARealMenuBar) {
    ASSERT_TRUE(TheDesktop().IsUp()) << TheDesktop().Problem();
    QTemporaryDir dir;
    app::ControlPanel panel(dir.path());
    panel.setWindowTitle("geometry probe");
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QRect bar = panel.MenuBar()->geometry();
    EXPECT_GE(bar.height(), panel.MenuBar()->fontMetrics().height());
    EXPECT_EQ(panel.Surface()->y(), bar.bottom() + 1);
    EXPECT_EQ(panel.Surface()->height(), 626 - bar.height());
}

TEST(DesktopWindow, AnUnreachableDisplayEndsWithOneLineAndExitCode1) {
    std::string output;
    const int code =
        quarventa::testing::RunProgram({"/usr/bin/env", "-u", "QT_QPA_PLATFORM", "-u",
                                        "WAYLAND_DISPLAY", "DISPLAY=:64999", ControllerPath()},
                                       &output);
    EXPECT_EQ(code, 1) << output;
    EXPECT_EQ(output.rfind("quarventa: ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

}  // namespace
