#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

class QTableWidget;

namespace quarventa::app {
struct PanelWidgets;
}

namespace quarventa::testing {

// Resident memory of this process, from /proc/self/statm.
size_t ResidentBytes();

// A 50 ms timer of the test's own event loop that records the longest gap between its ticks:
// if the UI thread stalls, this timer stalls with the window's.
class TickGauge : public QObject {
  public:
    TickGauge();
    void Start();
    void Stop() { m_timer.stop(); }
    std::chrono::milliseconds LongestGap() const { return m_longestGap; }
    int Ticks() const { return m_ticks; }

  private:
    void OnTick();

    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::milliseconds m_longestGap{0};
    int m_ticks = 0;
};

// Runs the event loop until done() holds (checked every checkEvery) or timeout passes; returns
// done(). The loop is a real one, so timers and queued calls run as they would in the program.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds checkEvery = std::chrono::milliseconds(10));

inline void RunEventsFor(std::chrono::milliseconds period) {
    RunEventsUntil([] { return false; }, period);
}

// The address column of the unit list.
std::set<std::string> ListedAddresses(const QTableWidget& list);
// The row listing address, -1 when none does.
int RowOf(const QTableWidget& list, const std::string& address);
// The channel buttons as the unit's bits: channel 1 in bit 7.
uint8_t ShownChannelBits(const app::PanelWidgets& widgets);
// A click on the row, as the operator's mouse makes it.
void ClickRow(QTableWidget& list, int row);
// A double click on the row, in the events Qt gets from the system for one: a press and a
// release, then the double click and its release.
void DoubleClickRow(QTableWidget& list, int row);
// Clicks the row, then CONNECT.
void ConnectToRow(const app::PanelWidgets& widgets, int row);

}  // namespace quarventa::testing
