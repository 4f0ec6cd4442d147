/*
 * Turns mouse presses and the Up and Down keys into stepRequested signals and paints the two
 * arrows. A mouse press goes through Press, which asks for one step and starts the repeat timer; a
 * key press sets the same held state but leaves the timer alone, since the keyboard repeats by
 * itself. m_heldByKey records which input began the hold: a mouse release ends only a mouse hold,
 * a key release or loss of focus only a key hold.
 */
#include "UpDownControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace quarventa::controls {

namespace {

constexpr auto kUp = UpDownControl::Direction::Up;
constexpr auto kDown = UpDownControl::Direction::Down;
const QColor kLight(255, 255, 255);
const QColor kShadow(160, 160, 160);
const QColor kDarkShadow(105, 105, 105);

}  // namespace

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // Qt erases nothing before paintEvent, so PaintArrow must fill each half completely.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_repeat, &QTimer::timeout, this, &UpDownControl::OnRepeatTick);
}

void UpDownControl::OnRepeatTick() {
    // Press starts the timer after its signal, so a hold that ends within that signal still leaves
    // the timer running; the next tick stops it here.
    if (!m_held) {
        m_repeat.stop();
        return;
    }
    // Nominal time, not measured: the ticks give 400, 500, 600. Zero marks the first tick, so
    // Press has to reset it.
    m_heldMs += m_heldMs == 0 ? kFirstRepeatMs : kRepeatMs;
    m_repeat.setInterval(kRepeatMs);
    emit stepRequested(*m_held);
}

QRect UpDownControl::ArrowRect(Direction direction) const {
    const int half = height() / 2;
    // The lower half takes the odd row: a height of 21 splits into 10 and 11.
    return direction == kUp ? QRect(0, 0, width(), half) : QRect(0, half, width(), height() - half);
}

void UpDownControl::Press(Direction direction) {
    m_held = direction;
    m_heldMs = 0;
    emit stepRequested(direction);
    m_repeat.start(kFirstRepeatMs);
    update();
}

void UpDownControl::Release() {
    if (!m_held) {
        return;
    }
    m_held.reset();
    m_heldByKey = false;
    m_repeat.stop();
    update();
}

void UpDownControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_held) {
        QWidget::mousePressEvent(event);
        return;
    }
    Press(ArrowRect(kUp).contains(event->position().toPoint()) ? kUp : kDown);
}

void UpDownControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !m_heldByKey) {
        Release();
    }
    QWidget::mouseReleaseEvent(event);
}

void UpDownControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Direction direction = event->key() == Qt::Key_Up ? kUp : kDown;
    // The keyboard's own auto-repeat brings further presses; each asks for one step.
    if (event->isAutoRepeat()) {
        emit stepRequested(direction);
        return;
    }
    if (!m_held) {
        m_heldByKey = true;
        m_held = direction;
        m_heldMs = 0;
        emit stepRequested(direction);
        update();
    }
}

void UpDownControl::keyReleaseEvent(QKeyEvent* event) {
    if (m_heldByKey && !event->isAutoRepeat() &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        Release();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void UpDownControl::focusOutEvent(QFocusEvent* event) {
    // The key's release will go to whichever widget has the focus next, so without this the arrow
    // would stay held.
    if (m_heldByKey) {
        Release();
    }
    QWidget::focusOutEvent(event);
}

void UpDownControl::PaintArrow(QPainter& painter, Direction direction) const {
    const QRect area = ArrowRect(direction);
    // With nothing held the optional is empty and equals neither direction, so both arrows are
    // raised.
    const bool sunken = m_held == direction;
    painter.fillRect(area, palette().color(QPalette::Button));
    const QRect edge = area.adjusted(0, 0, -1, -1);
    painter.setPen(sunken ? kDarkShadow : kLight);
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(sunken ? kLight : kDarkShadow);
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());

    const int shift = sunken ? 1 : 0;
    // QRect::center rounds down: width 16 gives 7, moved to 8 here, while width 17 gives 8
    // unaided.
    const QPoint centre = area.center() + QPoint(shift + (area.width() % 2 == 0 ? 1 : 0), shift);
    // An upper half of 17 by 10 gives min(4, 3) = 3: the base runs from x 5 to 11 at y 5, the tip
    // is at y 2.
    const int half = qMax(1, qMin(area.width() / 4, area.height() / 3));
    QPolygon arrow;
    if (direction == kUp) {
        arrow << QPoint(centre.x() - half, centre.y() + half / 2)
              << QPoint(centre.x() + half, centre.y() + half / 2)
              << QPoint(centre.x(), centre.y() - half / 2 - 1);
    } else {
        arrow << QPoint(centre.x() - half, centre.y() - half / 2)
              << QPoint(centre.x() + half, centre.y() - half / 2)
              << QPoint(centre.x(), centre.y() + half / 2 + 1);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? Qt::black : kShadow);
    painter.drawPolygon(arrow);
}

void UpDownControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintArrow(painter, kUp);
    PaintArrow(painter, kDown);
}

}  // namespace quarventa::controls
