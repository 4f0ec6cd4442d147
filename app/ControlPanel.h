#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "CaretBlink.h"
#include "PanelWidgets.h"
#include "TrafficPlacement.h"
#include "panel/PanelCore.h"
#include "protocol/Inbox.h"
#include "protocol/Transport.h"
#include "wirelog/WireLogWriter.h"
#include "wirelog/WireTap.h"

class QMenuBar;

namespace quarventa::app {

class PanelSurface;
class TrafficWindow;
class UnitListMouse;
class WidgetPanelView;

// The main window: builds the controls, paints the artwork, and wires widgets and the 50 ms
// timer to the panel core, which decides everything else. It starts the transport with the
// core's inbox as the sink and runs the inbox's drains on its own thread.
class ControlPanel : public QWidget, private protocol::DrainScheduler {
    Q_OBJECT
  public:
    static constexpr int kWidth = 1050;  // 700 x 417 dialog units, menu bar included
    static constexpr int kHeight = 626;
    // The panel's tick: everything it counts in ticks (polls, discovery rounds, ages) holds.
    static constexpr int kTimerMs = 1000 / static_cast<int>(panel::UnitDirectory::kTicksPerSecond);

    // programDir: where "SystemParam.dat" lives; empty = beside the program or in the user's
    // configuration directory (panel::SettingsDirectory). transport: what the window sends and
    // receives through; UDP on the units' port when none is given. wireLogPath: where every
    // datagram sent and received is logged; empty for no log.
    explicit ControlPanel(const QString& programDir = {},
                          std::unique_ptr<protocol::Transport> transport = {},
                          const QString& wireLogPath = {});
    ~ControlPanel() override;

    panel::PanelCore& Core() { return *m_core; }
    const PanelWidgets& Widgets() const { return m_widgets; }
    PanelSurface* Surface() const { return m_surface; }
    QMenuBar* MenuBar() const { return m_menuBar; }
    bool ReceiverStarted() const { return m_transport->IsStarted(); }
    const wirelog::WireTap& Tap() const { return *m_tap; }
    // nullptr until the Traffic entry of the File menu first opens it.
    TrafficWindow* Traffic() const { return m_trafficWindow; }
    // For an exit that never closes the window (the display lost): saves the parameter file
    // and stops the transport, once, as closing does; widgets and timers are left alone.
    void SaveBeforeExit();

  public slots:
    void OnAbout();
    void OnUsersManual();
    void OnTraffic();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenu();
    void PlaceClientArea();
    void ConnectControls();
    void Shutdown();
    void OpenWireLog(const QString& path);
    void PlaceTrafficWindow();
    void SaveTrafficPlace();
    void OnTick();
    // Shown once the window is up, one after the other.
    void ShowStartNotices();
    // The inbox's scheduler: a posted call from the receiving thread, a single-shot timer here.
    void WakeUp() override;
    void DrainAfter(std::chrono::milliseconds delay) override;

    QMenuBar* m_menuBar = nullptr;
    PanelSurface* m_surface = nullptr;
    // This window's closing bit, as its own controls read it: set once the window shuts down.
    bool m_closing = false;
    PanelWidgets m_widgets;
    std::unique_ptr<WidgetPanelView> m_view;
    std::unique_ptr<protocol::Transport> m_transport;
    // Between the core and the transport: counts, keeps and logs what goes by.
    std::unique_ptr<wirelog::WireTap> m_tap;
    std::unique_ptr<wirelog::WireLogWriter> m_wireLog;
    std::unique_ptr<panel::PanelCore> m_core;
    TrafficWindow* m_trafficWindow = nullptr;
    std::unique_ptr<TrafficPlacement> m_trafficPlacement;
    QTimer m_timer;
    QTimer m_drainTimer;
    CaretBlink m_caretBlink;
    UnitListMouse* m_unitListMouse = nullptr;
    bool m_portBound = false;
    QStringList m_startNotices;
    bool m_noticesQueued = false;
    bool m_shutDown = false;
};

}  // namespace quarventa::app
