#include "WindowDriving.h"

#include <unistd.h>
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>

#include <fstream>

#include "app/PanelWidgets.h"
#include "controls/SkinButton.h"

namespace quarventa::testing {

using Clock = std::chrono::steady_clock;

// The second number in statm is the resident size in pages: 1000 pages of 4096 bytes give 4096000.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TickGauge::TickGauge() {
    // Qt's default coarse timers may be off by about 5 percent, which would blur the measured
    // gaps.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &TickGauge::OnTick);
}

void TickGauge::Start() {
    m_last = Clock::now();
    m_longestGap = {};
    m_ticks = 0;
    m_timer.start();
}

void TickGauge::OnTick() {
    const auto now = Clock::now();
    // The first gap runs from Start to the first tick. A gap still open when the timer is stopped
    // is not counted.
    m_longestGap =
        std::max(m_longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last));
    m_last = now;
    ++m_ticks;
}

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds checkEvery) {
    // A condition that already holds returns without running any events.
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    const auto deadline = Clock::now() + timeout;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || Clock::now() >= deadline) loop.quit();
    });
    check.start(static_cast<int>(checkEvery.count()));
    loop.exec();
    // Asked afresh, so a condition that comes true just at the deadline still counts. done is
    // therefore called repeatedly and must tolerate that.
    return done();
}

std::set<std::string> ListedAddresses(const QTableWidget& list) {
    std::set<std::string> addresses;
    for (int row = 0; row < list.rowCount(); ++row) {
        // A cell that was never filled has a null item.
        if (const QTableWidgetItem* item = list.item(row, 1)) {
            addresses.insert(item->text().toStdString());
        }
    }
    return addresses;
}

int RowOf(const QTableWidget& list, const std::string& address) {
    for (int row = 0; row < list.rowCount(); ++row) {
        const QTableWidgetItem* item = list.item(row, 1);
        if (item && item->text().toStdString() == address) return row;
    }
    return -1;
}

uint8_t ShownChannelBits(const app::PanelWidgets& widgets) {
    uint8_t bits = 0;
    for (size_t i = 0; i < 8; ++i) {
        // Index 0 maps to the top bit: buttons 0 and 2 checked give 0x80 | 0x20 = 0xA0.
        if (widgets.channelButtons[i]->IsChecked()) bits |= static_cast<uint8_t>(0x80 >> i);
    }
    return bits;
}

void ClickRow(QTableWidget& list, int row) {
    const QRect cell = list.visualRect(list.model()->index(row, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
}

void DoubleClickRow(QTableWidget& list, int row) {
    QWidget* viewport = list.viewport();
    const QPoint at = list.visualRect(list.model()->index(row, 0)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &dbl);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

void ConnectToRow(const app::PanelWidgets& widgets, int row) {
    ClickRow(*widgets.unitList, row);
    QTest::mouseClick(widgets.connectButton, Qt::LeftButton);
}

}  // namespace quarventa::testing
