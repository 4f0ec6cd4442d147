// The controller's wire log of a short lab run: the window in-process with --wire-log's file,
// the unit simulator over real UDP, and both logs read back line by line by the one reader.
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Lab.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "app/TrafficWindow.h"
#include "controls/GuiTestSupport.h"
#include "controls/SkinButton.h"
#include "protocol/FrameHeader.h"
#include "wirelog/FrameFields.h"

using namespace quarventa;
using namespace std::chrono_literals;
using quarventa::testing::LogRecord;
using quarventa::testing::RunEventsFor;
using quarventa::testing::RunEventsUntil;

namespace {

const char* kUnits = R"(
[unit]
name     = Logged Rack
channels = 11000000
[unit]
name     = Quiet Rack
)";

std::vector<LogRecord> ReadLog(const QString& path, size_t* unreadable) {
    QFile file(path);
    std::vector<LogRecord> records;
    *unreadable = 0;
    if (!file.open(QIODevice::ReadOnly)) return records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        auto record = LogRecord::Parse(line.toStdString());
        if (record) {
            records.push_back(std::move(*record));
        } else {
            ++*unreadable;
        }
    }
    return records;
}

char Letter(const LogRecord& r) {
    return r.json.value("kind", "") == "frame" && r.bytes.size() > 2 ? static_cast<char>(r.bytes[2])
                                                                     : '\0';
}

std::string Hex(const LogRecord& r) {
    return r.json.value("bytes", "");
}

class WireLogE2e : public quarventa::testing::GuiTest {
  protected:
    quarventa::testing::Lab lab{{2, kUnits, true}};
    QTemporaryDir dir;
};

TEST_F(WireLogE2e, EveryFrameSentAndReceivedIsALineTheSimulatorsLogAgreesWith) {
    QUARVENTA_REQUIRE_LAB(lab);
    ASSERT_TRUE(lab.EnterControllerNamespace());
    const QString logPath = dir.filePath(QStringLiteral("wire.log"));
    const std::string unitText = lab.UnitAddressTexts()[0];
    const uint32_t unit = lab.UnitAddresses()[0];
    const uint32_t controller = lab.ControllerAddress();
    {
        app::ControlPanel panel(dir.path(), {}, logPath);
        panel.show();
        ASSERT_TRUE(panel.ReceiverStarted());
        QTableWidget* list = panel.Widgets().unitList;
        ASSERT_TRUE(RunEventsUntil([&] { return list->rowCount() == 2; }, 3s));
        quarventa::testing::ConnectToRow(panel.Widgets(),
                                         quarventa::testing::RowOf(*list, unitText));
        ASSERT_TRUE(RunEventsUntil([&] { return panel.Core().IsConnected(); }, 2s));
        ASSERT_TRUE(
            RunEventsUntil([&] { return panel.Widgets().channelButtons[0]->IsChecked(); }, 2s));
        QTest::mouseClick(panel.Widgets().channelButtons[2], Qt::LeftButton);
        ASSERT_TRUE(
            RunEventsUntil([&] { return panel.Widgets().channelButtons[2]->IsChecked(); }, 2s));
        RunEventsFor(700ms);
        // A look at the traffic window of this run, for the screenshots.
        panel.OnTraffic();
        ASSERT_NE(panel.Traffic(), nullptr);
        RunEventsFor(300ms);
        panel.Traffic()->grab().save(
            QStringLiteral(QUARVENTA_SCREENSHOT_DIR "/traffic-window.png"));
        panel.close();  // what the log holds is written now
    }

    size_t unreadable = 0;
    const std::vector<LogRecord> log = ReadLog(logPath, &unreadable);
    EXPECT_EQ(unreadable, 0u);
    ASSERT_GT(log.size(), 10u);
    const double first = log.front().time;
    double last = first;
    std::map<std::string, int> lettersOut, lettersIn;
    for (const LogRecord& r : log) {
        SCOPED_TRACE(r.json.dump());
        ASSERT_TRUE(r.direction == "in" || r.direction == "out");
        EXPECT_EQ(r.peerPort, 1202);
        EXPECT_EQ(r.json.at("length").get<size_t>(), r.bytes.size());
        EXPECT_TRUE(r.json.contains("interface"));
        EXPECT_TRUE(r.json.contains("kind"));
        EXPECT_FALSE(r.json.contains("error"));
        last = std::max(last, r.time);
        const char letter = Letter(r);
        const std::string key = letter ? std::string(1, letter) : r.json.value("kind", "");
        (r.direction == "out" ? lettersOut : lettersIn)[key]++;
        if (r.direction == "in") {
            EXPECT_NE(r.peer, controller) << "our own broadcast logged as received";
        }
    }
    // Discovery, connect, names, polls and the switch went out; reports, the ack, the names and
    // the statuses came back.
    for (const char* key : {"discovery", "A", "L", "H", "E"}) EXPECT_GT(lettersOut[key], 0) << key;
    for (const char* key : {"0", "A", "L", "H"}) EXPECT_GT(lettersIn[key], 0) << key;

    // The first status from the unit, decoded: channels 1 and 2 on.
    bool sawStatus = false;
    for (const LogRecord& r : log) {
        if (r.direction == "in" && Letter(r) == 'H' && r.peer == unit) {
            const auto channels = r.json.at("status").at("channels");
            EXPECT_TRUE(channels[0].get<bool>());
            EXPECT_TRUE(channels[1].get<bool>());
            EXPECT_FALSE(channels[3].get<bool>());
            sawStatus = true;
            break;
        }
    }
    EXPECT_TRUE(sawStatus);

    // Whatever one side logs within the run, the other logs too: the controller's sends arrive
    // at the simulator, and the simulator's sends to the controller are in its log. Counted per
    // distinct datagram; a little is left at either end, where one log began or ended first.
    std::map<std::string, int> controllerOut, controllerIn, simIn, simOut;
    for (const LogRecord& r : log) {
        if (r.time > last - 0.3) continue;
        (r.direction == "out" ? controllerOut : controllerIn)[Hex(r)]++;
    }
    for (const LogRecord& r : lab.LogRecords()) {
        if (r.time < first || r.time > last + 0.3) continue;
        if (r.direction == "in" && r.peer == controller) simIn[Hex(r)]++;
        if (r.direction == "out" && r.peer == controller && r.time > first + 0.1 &&
            r.time < last - 0.3) {
            simOut[Hex(r)]++;
        }
    }
    for (const auto& [hex, count] : controllerOut) {
        EXPECT_LE(count, simIn[hex]) << "sent by the controller, not received: " << hex;
    }
    for (const auto& [hex, count] : simOut) {
        EXPECT_LE(count, controllerIn[hex]) << "sent to the controller, not in its log: " << hex;
    }
    EXPECT_FALSE(simOut.empty());
}

}  // namespace
