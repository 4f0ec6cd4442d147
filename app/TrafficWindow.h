#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>

#include "protocol/Inbox.h"

class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;

namespace quarventa::panel {
class PanelCore;
}
namespace quarventa::wirelog {
class WireTap;
}

namespace quarventa::app {

class FrameTableModel;

// What the traffic window reads; all of it lives on the UI thread or is read there without a
// lock.
struct TrafficSources {
    const panel::PanelCore& core;
    const wirelog::WireTap& tap;
    bool portBound;
};

// A window beside the main one that shows what goes over the wire: the counts of every
// decision on received datagrams, the frames sent and received by letter, the connected unit's
// replies, when each listed unit was last heard, and the last frames in and out. The main
// window's timer calls Tick; it redraws at most kRefreshesPerSecond times a second, and only
// while shown.
class TrafficWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTicksPerRefresh = 5;  // of the 50 ms timer
    static constexpr int kRefreshesPerSecond = 4;

    TrafficWindow(const TrafficSources& sources, QWidget* parent);

    void Tick();
    // Reads every source and shows what it reads now.
    void Refresh();
    // The selected frames' rows (all of them when none is selected) to the clipboard, one line
    // each, cells joined by tabs.
    void CopyFrames();

    int Refreshes() const { return m_refreshes; }
    QTableWidget* Counts() const { return m_counts; }
    QTableWidget* Letters() const { return m_letters; }
    QTableWidget* Units() const { return m_units; }
    QTableView* Frames() const { return m_frames; }
    FrameTableModel* FrameModel() const { return m_frameModel; }
    QLabel* PortLabel() const { return m_portLabel; }
    QLabel* ConnectionLabel() const { return m_connection; }
    QPushButton* CopyButton() const { return m_copy; }

  private:
    void RefreshCounts(const protocol::InboxCounts& in);
    void RefreshLetters(const protocol::InboxCounts& in);
    void RefreshConnection(const protocol::InboxCounts& in);
    void RefreshUnits();
    void RefreshFrames();

    TrafficSources m_sources;
    QLabel* m_portLabel = nullptr;
    QTableWidget* m_counts = nullptr;
    QTableWidget* m_letters = nullptr;
    QLabel* m_connection = nullptr;
    QTableWidget* m_units = nullptr;
    QTableView* m_frames = nullptr;
    FrameTableModel* m_frameModel = nullptr;
    QPushButton* m_copy = nullptr;
    int m_ticks = 0;
    int m_refreshes = 0;

    // The connected unit's acted-on replies at the last refreshes: the rate is taken over the
    // last two seconds.
    struct ReplySample {
        std::chrono::steady_clock::time_point time;
        uint64_t replies = 0;
    };
    std::array<ReplySample, 2 * kRefreshesPerSecond + 1> m_replySamples{};
    size_t m_replySampleCount = 0;
};

}  // namespace quarventa::app
