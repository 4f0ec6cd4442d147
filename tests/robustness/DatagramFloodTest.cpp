#include <QLineEdit>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <future>
#include <limits>

#include "Lab.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "app/FrameTableModel.h"
#include "app/TrafficWindow.h"
#include "controls/GuiTestSupport.h"

using namespace quarventa;
using namespace quarventa::testing;
using namespace std::chrono_literals;
using app::ControlPanel;

namespace {

constexpr uint8_t kTargetChannels = 0xB2;  // 10110010
constexpr int kTargetUnitId = 42;
constexpr double kFloodSeconds = 10;
constexpr size_t kMemoryGrowthBound = 5u << 20;
// The lab's unit-side addresses: two play units, the rest send forged reports.
constexpr int kLabAddresses = 40;

const char* kUnits = R"(
[unit]
name     = Flood Target
unitid   = 42
channels = 10110010
[unit]
name     = Noisy Neighbour
)";

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class DatagramFlood : public GuiTest {
  protected:
    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(lab);
        ASSERT_TRUE(lab.EnterControllerNamespace());
        panel = std::make_unique<ControlPanel>(dir.path());
        panel->show();
        ASSERT_TRUE(panel->ReceiverStarted());
    }

    const app::PanelWidgets& W() const { return panel->Widgets(); }

    bool ShowsTargetState() const {
        return ShownChannelBits(W()) == kTargetChannels &&
               W().unitIdEdit->text() == QString::number(kTargetUnitId);
    }

    // The controller's status polls the units heard, from log line fromLine.
    std::vector<double> PollTimes(size_t fromLine, double until) const {
        std::vector<double> times;
        const auto records = lab.LogRecords();
        for (size_t i = fromLine; i < records.size(); ++i) {
            const LogRecord& r = records[i];
            if (r.direction == "in" && r.bytes.size() == 13 && r.bytes[2] == 'H' &&
                r.time <= until) {
                times.push_back(r.time);
            }
        }
        return times;
    }

    // The end of the flood started after log line fromLine, waiting on the event loop.
    std::optional<LogRecord> WaitForFloodEnd(size_t fromLine, std::chrono::milliseconds timeout,
                                             std::string* line = nullptr) const {
        std::optional<LogRecord> end;
        RunEventsUntil(
            [&] {
                const auto lines = lab.LogLines();
                for (size_t i = fromLine; i < lines.size() && !end; ++i) {
                    const auto record = LogRecord::Parse(lines[i]);
                    if (record && record->direction == "flood") {
                        end = record;
                        if (line) *line = lines[i];
                    }
                }
                return end.has_value();
            },
            timeout, 50ms);
        return end;
    }

    void ConnectToTarget() {
        const std::string target = lab.UnitAddressTexts()[0];
        ASSERT_TRUE(RunEventsUntil([&] { return RowOf(*W().unitList, target) >= 0; }, 3s));
        ConnectToRow(W(), RowOf(*W().unitList, target));
        ASSERT_TRUE(RunEventsUntil([&] { return ShowsTargetState(); }, 3s));
    }

    Lab lab{{kLabAddresses, kUnits, true}};
    QTemporaryDir dir;
    std::unique_ptr<ControlPanel> panel;
};

// The contrast to the floods below: on a quiet line the window's thread takes the replies on
// its own 50 ms tick and is never woken in between, and still shows each change of the unit
// within a tick or so of its reply.
TEST_F(DatagramFlood, AQuietLineWakesTheWindowOnlyOnItsTicks) {
    ConnectToTarget();
    const protocol::InboxCounts before = panel->Core().Inbox().Counts();
    ASSERT_TRUE(lab.Command("channels 1 01001101"));
    ASSERT_TRUE(RunEventsUntil([&] { return ShownChannelBits(W()) == 0x4D; }, 1s));
    RunEventsFor(3s);
    const protocol::InboxCounts after = panel->Core().Inbox().Counts();
    EXPECT_EQ(after.wakeUps, before.wakeUps);
    EXPECT_GE(after.targetReplies - before.targetReplies, 9u) << "a poll answered every 300 ms";
    EXPECT_GE(after.received - before.received, 15u) << "the discovery answers of both units";
}

TEST_F(DatagramFlood, WindowStaysResponsiveBoundedAndRecoversTheTargetsState) {
    const std::string target = lab.UnitAddressTexts()[0];
    ASSERT_TRUE(RunEventsUntil([&] { return RowOf(*W().unitList, target) >= 0; }, 3s));
    ConnectToRow(W(), RowOf(*W().unitList, target));
    ASSERT_TRUE(RunEventsUntil([&] { return ShowsTargetState(); }, 3s));
    RunEventsFor(500ms);  // the first pages of every path touched before the baseline
    const size_t residentBefore = ResidentBytes();
    const uint64_t droppedBefore = panel->Core().DroppedDatagrams();
    const uint64_t wakeUpsBefore = panel->Core().Inbox().Counts().wakeUps;

    const size_t mark = lab.LogLines().size();
    ASSERT_TRUE(lab.Command("flood " + std::to_string(kFloodSeconds) + " 1"));  // target: unit 1
    TickGauge gauge;
    gauge.Start();
    std::optional<LogRecord> end;
    std::string endLine;
    const bool ended = RunEventsUntil(
        [&] {
            const auto lines = lab.LogLines();
            for (size_t i = mark; i < lines.size() && !end; ++i) {
                const auto record = LogRecord::Parse(lines[i]);
                if (record && record->direction == "flood") {
                    end = record;
                    endLine = lines[i];
                }
            }
            return end.has_value();
        },
        std::chrono::milliseconds(static_cast<int>(kFloodSeconds * 1000) + 5000), 50ms);
    gauge.Stop();
    ASSERT_TRUE(ended) << "the simulator never ended its flood";
    const uint64_t sent = LogRecord::NumberField(endLine, "sent");
    const uint64_t dropped = panel->Core().DroppedDatagrams() - droppedBefore;
    const uint64_t wakeUps = panel->Core().Inbox().Counts().wakeUps - wakeUpsBefore;

    // Within a second of the flood's end the window shows the unit's real state again.
    ASSERT_TRUE(RunEventsUntil([&] { return ShowsTargetState(); }, 1500ms));
    const double restoredAfter = WallSeconds() - end->time;
    EXPECT_LT(restoredAfter, 1.0);
    const size_t residentAfter = ResidentBytes();

    std::printf(
        "flood: %llu datagrams sent in %.1f s, %llu dropped by the queue, woken %llu times "
        "between ticks, longest tick gap %lld ms over %d ticks, resident %+.2f MiB, state back "
        "%.0f ms after\n",
        static_cast<unsigned long long>(sent), kFloodSeconds,
        static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(wakeUps),
        static_cast<long long>(gauge.LongestGap().count()), gauge.Ticks(),
        (static_cast<double>(residentAfter) - static_cast<double>(residentBefore)) / (1 << 20),
        restoredAfter * 1000);

    EXPECT_GT(sent, 10000u) << "a flood at full speed";
    EXPECT_EQ(LogRecord::NumberField(endLine, "failed"), 0u);
    // The lanes filling woke the window between its ticks: a storm is not left to them alone.
    EXPECT_GT(wakeUps, static_cast<uint64_t>(kFloodSeconds * 20));
    EXPECT_LE(gauge.LongestGap(), 100ms);
    EXPECT_GE(gauge.Ticks(), static_cast<int>(kFloodSeconds * 20 * 0.9));
    // The window's own timer went on polling the unit all through the flood.
    const auto polls = PollTimes(mark, end->time);
    ASSERT_GE(polls.size(), static_cast<size_t>(kFloodSeconds / 0.3 * 0.9));
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_LT(polls[i] - polls[i - 1], 0.45) << "poll " << i;
    }
    // What the queue cannot hold it drops and counts; never more than the flood brought, and
    // nothing more once the storm is over.
    EXPECT_LE(dropped, sent);
    const uint64_t droppedAtEnd = panel->Core().DroppedDatagrams();
    RunEventsFor(600ms);
    EXPECT_EQ(panel->Core().DroppedDatagrams(), droppedAtEnd);
    EXPECT_TRUE(ShowsTargetState());
    EXPECT_LT(residentAfter, residentBefore + kMemoryGrowthBound)
        << (residentAfter - residentBefore) << " bytes more";
    EXPECT_TRUE(panel->Core().IsConnected());
}

// Reports of ever new units from many addresses, as a hostile or broken network may send: each
// would rebuild the unit list. Meanwhile the connected unit switches channels at the unit, and
// the window must show each change within about a second, its timer ticking on.
TEST_F(DatagramFlood, TheTargetsChannelChangesShowPromptlyUnderAFloodOfNewUnitsReports) {
    ConnectToTarget();
    const size_t mark = lab.LogLines().size();
    const uint64_t droppedBefore = panel->Core().DroppedDatagrams();
    constexpr double kSeconds = 10;
    ASSERT_TRUE(lab.Command("flood " + std::to_string(kSeconds) + " 1 reports"));
    TickGauge gauge;
    gauge.Start();
    RunEventsFor(1s);  // the storm well under way

    const char* const kPatterns[] = {"00001111", "11110000", "01010101",
                                     "10101010", "11111111", "10110010"};
    std::vector<double> delays;
    for (const char* pattern : kPatterns) {
        const auto bits = static_cast<uint8_t>(std::stoi(pattern, nullptr, 2));
        const std::string line = std::string("channels 1 ") + pattern;
        // Sent from another thread, so the window's event loop never waits on the simulator.
        auto change = std::async(std::launch::async, [&] { return lab.Command(line); });
        double shownAt = 0;
        const bool shown = RunEventsUntil(
            [&] {
                shownAt = WallSeconds();
                return ShownChannelBits(W()) == bits;
            },
            3s, 5ms);
        ASSERT_TRUE(change.get()) << line;
        const auto command = lab.WaitForLog(
            [&](const LogRecord& r) { return r.direction == "command" && r.line == line; }, 1s,
            mark);
        ASSERT_TRUE(command);
        delays.push_back(shown ? shownAt - command->time : std::numeric_limits<double>::infinity());
        EXPECT_LT(delays.back(), 1.0) << line;
        RunEventsFor(300ms);
    }
    std::string endLine;
    const auto end = WaitForFloodEnd(
        mark, std::chrono::milliseconds(static_cast<int>(kSeconds * 1000) + 5000), &endLine);
    gauge.Stop();
    ASSERT_TRUE(end) << "the simulator never ended its flood";

    std::printf(
        "report flood: %llu sent, %llu dropped by the queue, longest tick gap %lld ms over "
        "%d ticks, changes shown after",
        static_cast<unsigned long long>(LogRecord::NumberField(endLine, "sent")),
        static_cast<unsigned long long>(panel->Core().DroppedDatagrams() - droppedBefore),
        static_cast<long long>(gauge.LongestGap().count()), gauge.Ticks());
    for (double d : delays) std::printf(" %.0f ms", d * 1000);
    std::printf("\n");

    EXPECT_GT(LogRecord::NumberField(endLine, "sent"), 10000u) << "a flood at full speed";
    EXPECT_LE(gauge.LongestGap(), 100ms);
    const auto polls = PollTimes(mark, end->time);
    ASSERT_GE(polls.size(), static_cast<size_t>(kSeconds / 0.3 * 0.8));
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_LT(polls[i] - polls[i - 1], 0.45) << "poll " << i;
    }
    EXPECT_TRUE(panel->Core().IsConnected());
}

// The traffic window opened in the middle of a flood, from the File menu as the operator would:
// it builds its tables and takes the last frames while the datagrams pour in, then redraws a
// few times a second; the window's 50 ms timer and its polls keep their pace all through.
TEST_F(DatagramFlood, TheTrafficWindowOpensAndFollowsAFloodWithoutTheTimerSlipping) {
    ConnectToTarget();
    const size_t mark = lab.LogLines().size();
    constexpr double kSeconds = 5;
    ASSERT_TRUE(lab.Command("flood " + std::to_string(kSeconds) + " 1"));
    TickGauge gauge;
    gauge.Start();
    RunEventsFor(1s);  // the storm well under way
    QAction* entry = nullptr;
    for (QAction* action : panel->MenuBar()->actions().value(0)->menu()->actions()) {
        if (action->text() == QStringLiteral("Traffic")) entry = action;
    }
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    app::TrafficWindow* traffic = panel->Traffic();
    ASSERT_NE(traffic, nullptr);
    ASSERT_TRUE(traffic->isVisible());
    const auto shown = [&](const QString& label) {
        for (int row = 0; row < traffic->Counts()->rowCount(); ++row) {
            if (traffic->Counts()->item(row, 0)->text() == label) {
                return traffic->Counts()->item(row, 1)->text().toULongLong();
            }
        }
        return 0ull;
    };
    const auto received = [&] { return shown(QStringLiteral("Datagrams received")); };
    const auto wakeUps = [&] {
        return shown(QStringLiteral("Window woken between its ticks (a queue lane filling up)"));
    };
    const unsigned long long wakeUpsAtOpen = wakeUps();
    const unsigned long long receivedAtOpen = received();
    const int refreshesAtOpen = traffic->Refreshes();
    const auto openedAt = std::chrono::steady_clock::now();
    std::string endLine;
    const auto end = WaitForFloodEnd(
        mark, std::chrono::milliseconds(static_cast<int>(kSeconds * 1000) + 5000), &endLine);
    gauge.Stop();
    ASSERT_TRUE(end) << "the simulator never ended its flood";
    const double openFor =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt).count();
    const int refreshes = traffic->Refreshes() - refreshesAtOpen;
    const unsigned long long shownDuringFlood = received() - receivedAtOpen;

    std::printf(
        "traffic window in a flood: %llu sent, %llu shown received while open, %d "
        "redraws in %.1f s, longest tick gap %lld ms over %d ticks\n",
        static_cast<unsigned long long>(LogRecord::NumberField(endLine, "sent")), shownDuringFlood,
        refreshes, openFor, static_cast<long long>(gauge.LongestGap().count()), gauge.Ticks());
    EXPECT_LE(gauge.LongestGap(), 100ms);
    const auto polls = PollTimes(mark, end->time);
    ASSERT_GE(polls.size(), static_cast<size_t>(kSeconds / 0.3 * 0.8));
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_LT(polls[i] - polls[i - 1], 0.45) << "poll " << i;
    }
    // Kept current, a few times a second and no more; the flood shows in its counts and frames.
    EXPECT_GE(refreshes, static_cast<int>(openFor * app::TrafficWindow::kRefreshesPerSecond * 0.5));
    EXPECT_LE(refreshes, static_cast<int>(openFor * app::TrafficWindow::kRefreshesPerSecond) + 1);
    EXPECT_GT(shownDuringFlood, 1000u);
    EXPECT_GT(wakeUps(), wakeUpsAtOpen) << "the storm woke the window between its ticks";
    EXPECT_EQ(traffic->FrameModel()->rowCount(),
              static_cast<int>(protocol::FrameHistory::kCapacity));
    EXPECT_TRUE(panel->Core().IsConnected());
}

}  // namespace
