#include "ControlPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <cerrno>
#include <cstring>

#include "PanelSurface.h"
#include "TrafficWindow.h"
#include "UnitListMouse.h"
#include "WidgetPanelView.h"
#include "controls/DialogUnits.h"
#include "controls/DrawBitmap.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"
#include "controls/UpDownControl.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/ManualDialog.h"
#include "dialogs/MessageDialog.h"
#include "panel/SettingsLocation.h"
#include "protocol/OutputSettings.h"
#include "protocol/UdpTransport.h"

namespace quarventa::app {

namespace {

const QColor kConnectFace(179, 200, 200);

const QString kPortTakenText = QStringLiteral(
    "UDP port 1202 is taken by another program: no unit can be listed or reached from this "
    "window. Close the other program and start QUARVENTA again.");

QString WireLogText(const std::string& problem) {
    QString text = QString::fromStdString(problem);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text + QStringLiteral(". No more frames are logged; the controller goes on.");
}

bool IsConsumedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// A directory given by a test is used as it stands; otherwise beside the program or in the
// user's configuration directory.
std::string SettingsDirectory(const QString& given) {
    if (!given.isEmpty()) {
        QString dir = given;
        if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
        return dir.toStdString();
    }
    return panel::SettingsDirectory();
}

}  // namespace

ControlPanel::ControlPanel(const QString& programDir,
                           std::unique_ptr<protocol::Transport> transport,
                           const QString& wireLogPath)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_transport(transport ? std::move(transport) : std::make_unique<protocol::UdpTransport>()) {
    setWindowIcon(controls::ApplicationIcon());
    setFixedSize(kWidth, kHeight);
    m_menuBar = new QMenuBar(this);
    // In the window on every platform: the client area below it is measured from its height.
    m_menuBar->setNativeMenuBar(false);
    m_surface = new PanelSurface(this);
    m_surface->setFont(controls::TemplateFont());
    m_widgets = PanelWidgets::Build(m_surface, &m_closing);
    m_view = std::make_unique<WidgetPanelView>(this, m_widgets);
    m_tap = std::make_unique<wirelog::WireTap>(*m_transport);
    OpenWireLog(wireLogPath);
    m_core = std::make_unique<panel::PanelCore>(*m_view, *m_tap);

    setWindowTitle(QStringLiteral("QUARVENTA V1.1"));
    m_widgets.activityLamp->StartFlashTimer();
    const std::string settingsDir = SettingsDirectory(programDir);
    m_core->Initialise(settingsDir);
    m_trafficPlacement = std::make_unique<TrafficPlacement>(QString::fromStdString(settingsDir));
    m_widgets.connectButton->SetFaceColor(kConnectFace);
    BuildMenu();
    PlaceClientArea();
    m_surface->MeasureClient();

    // The activity lamp sits in the black bottom-left corner, beneath everything else.
    m_widgets.activityLamp->setGeometry(5, m_surface->height() - 16, 10, 10);
    m_widgets.activityLamp->lower();
    m_widgets.activityLamp->show();

    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, [this] { m_core->Inbox().Drain(); });
    m_core->Inbox().SetScheduler(this);
    m_core->Inbox().SetObserver(m_tap.get());
    // The tick drains what came since the one before; a wake-up between ticks only when a lane
    // fills up. Woken for every round of replies, the window's thread would run a third as often
    // again as its timer alone makes it, for replies no one sees sooner than the next frame.
    m_core->Inbox().SetWakePolicy(protocol::DatagramQueue::WakePolicy::WhenFilling);
    m_portBound = m_transport->Start(panel::PanelCore::kPort, m_core->Inbox());
    if (!m_portBound) m_startNotices.prepend(kPortTakenText);

    ConnectControls();
    qApp->installEventFilter(this);
    m_widgets.ipControl->setFocus();
    connect(&m_timer, &QTimer::timeout, this, &ControlPanel::OnTick);
    m_timer.start(kTimerMs);
}

void ControlPanel::OpenWireLog(const QString& path) {
    if (path.isEmpty()) return;
    auto log = std::make_unique<wirelog::WireLogWriter>();
    if (!log->Open(path.toStdString())) {
        m_startNotices << WireLogText("cannot open the wire log " + path.toStdString() + ": " +
                                      std::strerror(errno));
        return;
    }
    m_wireLog = std::move(log);
    m_tap->SetLog(m_wireLog.get());
}

void ControlPanel::OnTick() {
    m_core->OnTimer();
    // After the tick's polls and broadcast, not before: their answers then come in just after
    // the target's lane was emptied. Under a storm from the target's own address the lane
    // refills within a millisecond or two; emptied before the sends and then kept busy with the
    // rest of the drain, it would be full again each time the answers arrive.
    m_core->Inbox().Drain();
    // The log's own thread keeps its failure; told once, from here, and the window goes on.
    if (m_wireLog && m_wireLog->HasFailed()) {
        if (const auto failure = m_wireLog->TakeFailure()) {
            dialogs::ShowMessage(WireLogText(*failure), QStringLiteral("Warning"), this);
        }
    }
    if (m_trafficWindow) m_trafficWindow->Tick();
}

ControlPanel::~ControlPanel() {
    Shutdown();
}

void ControlPanel::PlaceClientArea() {
    // Only a bar that holds its entries knows its height: an empty one measures 0.
    const int menuHeight = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, kWidth, menuHeight);
    m_surface->setGeometry(0, menuHeight, kWidth, kHeight - menuHeight);
}

void ControlPanel::BuildMenu() {
    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Traffic"), this, &ControlPanel::OnTraffic);
    file->addAction(QStringLiteral("User's manual"), this, &ControlPanel::OnUsersManual);
    file->addSeparator();
    file->addAction(QStringLiteral("About..."), this, &ControlPanel::OnAbout);
    // F10 opens the menu, as Alt+F does.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this,
            [this, file] { m_menuBar->setActiveAction(file->menuAction()); });
}

void ControlPanel::ConnectControls() {
    panel::PanelCore* core = m_core.get();
    connect(m_widgets.connectButton, &QAbstractButton::clicked, this,
            [core] { core->OnConnect(); });
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        const size_t slot = protocol::ChannelSlot(channel);
        connect(m_widgets.channelButtons[slot], &QAbstractButton::clicked, this,
                [core, channel] { core->OnChannelButton(channel); });
        connect(m_widgets.delaySpins[slot], &controls::UpDownControl::stepRequested, this,
                [core, channel](controls::UpDownControl::Direction direction) {
                    core->OnDelaySpin(channel - 1,
                                      direction == controls::UpDownControl::Direction::Up
                                          ? panel::SpinDirection::Up
                                          : panel::SpinDirection::Down);
                });
    }
    connect(m_widgets.submitDelaysButton, &QAbstractButton::clicked, this,
            [core] { core->OnSubmitDelays(); });
    connect(m_widgets.submitPowerUpButton, &QAbstractButton::clicked, this,
            [core] { core->OnSubmitPowerUp(); });
    connect(m_widgets.editButton, &QAbstractButton::clicked, this, [core] { core->OnEditNames(); });
    connect(m_widgets.ipControl, &controls::IpAddressControl::fieldChanged, this,
            [core] { core->OnIpFieldChanged(); });
    m_unitListMouse = new UnitListMouse(
        m_widgets.unitList, [core] { core->OnUnitListClick(); },
        [core] { core->OnUnitListDblClk(); });
}

void ControlPanel::OnAbout() {
    dialogs::AboutDialog dialog(this);
    dialog.Run();
}

void ControlPanel::OnUsersManual() {
    dialogs::ManualDialog dialog(this);
    dialog.Run();
}

void ControlPanel::OnTraffic() {
    if (!m_trafficWindow) {
        m_trafficWindow = new TrafficWindow({*m_core, *m_tap, m_portBound}, this);
        PlaceTrafficWindow();
    }
    m_trafficWindow->Refresh();
    m_trafficWindow->show();
    m_trafficWindow->raise();
    m_trafficWindow->activateWindow();
}

// Beside this window, or where the operator left it last time; not over the panel.
void ControlPanel::PlaceTrafficWindow() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    // The frame's decorations, as this window has them: the traffic window gets the same.
    const QSize decorations = frameGeometry().size() - size();
    std::optional<QRect> saved = m_trafficPlacement->Saved();
    if (saved) saved->setSize(saved->size() + decorations);
    const QRect frame = TrafficPlacement::Choose(
        frameGeometry(), m_trafficWindow->size() + decorations, screens, saved);
    m_trafficWindow->resize(frame.size() - decorations);
    m_trafficWindow->move(frame.topLeft());
}

// The frame's place and the window's own size: what move() and resize() take back.
void ControlPanel::SaveTrafficPlace() {
    if (m_trafficWindow && m_trafficWindow->isVisible()) {
        m_trafficPlacement->Save(
            QRect(m_trafficWindow->frameGeometry().topLeft(), m_trafficWindow->size()));
    }
}

bool ControlPanel::eventFilter(QObject* watched, QEvent* event) {
    m_caretBlink.OnEvent(*event);
    // Where the operator leaves it, kept for the next time it opens.
    if (watched == m_trafficWindow && event->type() == QEvent::Close) {
        SaveTrafficPlace();
    }
    // Enter and Escape do nothing anywhere in this window: no default button, no closing.
    if (IsConsumedKey(event)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ControlPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_startNotices.isEmpty() && !m_noticesQueued) {
        m_noticesQueued = true;
        // From the event loop, once the window is up: the notices are modal.
        QMetaObject::invokeMethod(this, &ControlPanel::ShowStartNotices, Qt::QueuedConnection);
    }
}

void ControlPanel::ShowStartNotices() {
    while (!m_startNotices.isEmpty() && !m_shutDown) {
        const QString text = m_startNotices.takeFirst();
        dialogs::ShowMessage(text, QStringLiteral("Warning"), this);
    }
}

void ControlPanel::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
}

void ControlPanel::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    qApp->removeEventFilter(this);
    m_timer.stop();
    m_drainTimer.stop();
    // The closing bit first, so the controls stop repainting; then the transport, before the
    // inbox it delivers to goes away; the parameter file once.
    m_closing = true;
    m_core->Close();
    m_transport->Stop();
    SaveTrafficPlace();
    if (m_trafficWindow) m_trafficWindow->close();
    // What the log still holds goes to disk now.
    if (m_wireLog) m_wireLog->Close();
}

void ControlPanel::SaveBeforeExit() {
    if (m_shutDown) return;
    m_shutDown = true;
    m_closing = true;
    m_core->Close();
    m_transport->Stop();
    if (m_wireLog) m_wireLog->Close();
}

void ControlPanel::WakeUp() {
    // On the receiving thread, when a lane fills up: the inbox decides on the UI thread when to
    // drain.
    QMetaObject::invokeMethod(
        this, [this] { m_core->Inbox().OnWakeUp(); }, Qt::QueuedConnection);
}

void ControlPanel::DrainAfter(std::chrono::milliseconds delay) {
    if (!m_drainTimer.isActive()) {
        m_drainTimer.start(delay);
    }
}

}  // namespace quarventa::app
