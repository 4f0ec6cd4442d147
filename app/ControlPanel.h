#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "PanelWidgets.h"
#include "panel/FrameSender.h"
#include "panel/PanelCore.h"
#include "protocol/UdpReceiver.h"

class QMenuBar;

namespace quarventa::app {

class PanelSurface;
class UnitListMouse;
class WidgetPanelView;

// The main window: builds the controls, paints the artwork, and wires widgets, the receiver
// and the 50 ms timer to the panel core, which decides everything else.
class ControlPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 1050;  // 700 x 417 dialog units, menu bar included
    static constexpr int kHeight = 626;
    static constexpr int kTimerMs = 50;
    static constexpr int kDrainDelayMs = 3;

    // programDir: where "SystemParam.dat" lives; empty = beside the program or in the user's
    // configuration directory (panel::SettingsDirectory).
    explicit ControlPanel(const QString& programDir = {});
    ~ControlPanel() override;

    panel::PanelCore& Core() { return *m_core; }
    const PanelWidgets& Widgets() const { return m_widgets; }
    PanelSurface* Surface() const { return m_surface; }
    QMenuBar* MenuBar() const { return m_menuBar; }
    bool ReceiverStarted() const { return m_receiver.IsStarted(); }
    // For an exit that never closes the window (the display lost): saves the parameter file
    // and stops the receiver, once, as closing does; widgets and timers are left alone.
    void SaveBeforeExit();

  public slots:
    void OnAbout();
    void OnUsersManual();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenu();
    void PlaceClientArea();
    void ConnectControls();
    void Shutdown();
    static void WakeUp(void* context);
    void ScheduleDrain();

    QMenuBar* m_menuBar = nullptr;
    PanelSurface* m_surface = nullptr;
    // This window's closing bit, as its own controls read it: set once the window shuts down.
    bool m_closing = false;
    PanelWidgets m_widgets;
    std::unique_ptr<WidgetPanelView> m_view;
    protocol::UdpReceiver m_receiver;
    panel::ReceiverSender m_sender{m_receiver};
    std::unique_ptr<panel::PanelCore> m_core;
    QTimer m_timer;
    QTimer m_drainTimer;
    UnitListMouse* m_unitListMouse = nullptr;
    bool m_portNoticeDue = false;
    bool m_shutDown = false;
};

}  // namespace quarventa::app
