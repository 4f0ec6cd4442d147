#include "StatusLamp.h"

#include "WindowClosing.h"

#include <QPainter>

namespace quarventa::controls {

namespace {

const QColor kDark(91, 91, 91);
const QColor kLit(0, 255, 0);
constexpr int kInset = 3;

}  // namespace

StatusLamp::StatusLamp(QWidget* parent, const bool* windowClosing)
    : QWidget(parent), m_windowClosing(windowClosing) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(kFlashPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &StatusLamp::OnTimerTick);
    m_deferredRepaint.setSingleShot(true);
    connect(&m_deferredRepaint, &QTimer::timeout, this, [this] { update(); });
}

void StatusLamp::SetState(int state) {
    m_activitySinceTick = false;
    m_lit = state;
    if (state == 1) {
        m_ticks = 0;
    }
    RequestRepaint();
}

void StatusLamp::Toggle() {
    m_activitySinceTick = false;
    m_lit = m_lit == 0 ? 1 : 0;
    if (m_lit == 1) {
        m_ticks = 0;
    }
    RequestRepaint();
}

void StatusLamp::ShowActivity() {
    m_activitySinceTick = true;
    m_ticks = 0;
    if (m_lit != 1) {
        m_lit = 1;
        RequestRepaint();  // already lit: nothing to repaint, however busy the line
    }
}

void StatusLamp::StartFlashTimer() {
    m_timer.start();
}

void StatusLamp::OnTimerTick() {
    ++m_ticks;
    // Activity just before a tick must still show for a whole period, not for a moment that the
    // repaint limit may never put on screen.
    if (m_activitySinceTick) {
        m_activitySinceTick = false;
        return;
    }
    if (m_ticks >= 1 && m_lit == 1) {
        m_lit = 0;
        RequestRepaint();
    }
}

void StatusLamp::RequestRepaint() {
    // One pending repaint covers any number of state changes, and the lamp repaints at most once
    // per kMinRepaintMs: a burst of datagrams toggles the activity lamp many times a frame, and
    // no eye follows a lamp faster than that.
    if (!RepaintAllowed(m_windowClosing) || m_repaintPending) {
        return;
    }
    m_repaintPending = true;
    const qint64 sinceLast = m_lastPaint.isValid() ? m_lastPaint.elapsed() : kMinRepaintMs;
    if (sinceLast >= kMinRepaintMs) {
        update();
    } else {
        m_deferredRepaint.start(static_cast<int>(kMinRepaintMs - sinceLast));
    }
}

void StatusLamp::paintEvent(QPaintEvent*) {
    m_repaintPending = false;
    m_lastPaint.start();
    QPainter painter(this);
    const QRect area = rect();
    // A one-pixel black border around the dark square, in fills: an outline drawn with a pen
    // costs several times as much, and the lamp repaints several times a second.
    painter.fillRect(area, Qt::black);
    painter.fillRect(area.adjusted(1, 1, -1, -1), kDark);
    if (m_lit != 0) {
        painter.fillRect(area.adjusted(kInset, kInset, -kInset, -kInset), kLit);
    }
}

}  // namespace quarventa::controls
