#include "SkinButton.h"

#include "DrawBitmap.h"
#include "MessageFont.h"
#include "WindowClosing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPalette>

namespace quarventa::controls {

namespace {

const QColor kLightEdge(158, 184, 184);
const QColor kDarkEdge(0, 0, 0);
constexpr int kEdge = 2;

}  // namespace

SkinButton::SkinButton(QWidget* parent, const bool* windowClosing)
    : QAbstractButton(parent),
      m_faceColor(QApplication::palette().color(QPalette::Active, QPalette::Button)),
      m_windowClosing(windowClosing),
      m_font(MessageFont()) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinButton::SetChecked(bool checked) {
    m_checked = checked;
    RequestRepaint();
}

void SkinButton::SetNormalBitmap(unsigned id) {
    m_normalBitmap = id;
    RequestRepaint();
}

void SkinButton::SetPressedBitmap(unsigned id) {
    m_pressedBitmap = id;
    RequestRepaint();
}

void SkinButton::SetFrame(bool show) {
    m_showFrame = show;
    update();
}

void SkinButton::SetFaceColor(QColor color) {
    m_faceColor = color;
    RequestRepaint();
}

QSize SkinButton::sizeHint() const {
    const QFontMetrics metrics(m_font);
    return {metrics.horizontalAdvance(text()) + 4 * kEdge + 8, metrics.height() + 4 * kEdge};
}

void SkinButton::RequestRepaint() {
    if (RepaintAllowed(m_windowClosing)) {
        update();
    }
}

void SkinButton::EnsureSurface() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (!m_surface.isNull() && m_surface.size() == pixels) {
        return;
    }
    // Made at the first paint; only a change of size makes a new one.
    m_surface = QPixmap(pixels);
    m_surface.setDevicePixelRatio(ratio);
    m_surface.fill(m_faceColor);
}

void SkinButton::PaintFace(QPainter& painter, bool pressed, bool down) {
    if (m_normalBitmap != 0 || m_pressedBitmap != 0) {
        // A missing bitmap for this state paints nothing: the last picture stays.
        DrawBitmap(painter, pressed || m_checked ? m_pressedBitmap : m_normalBitmap, QPoint(0, 0));
        return;
    }
    painter.fillRect(rect(), down ? m_downColor : m_faceColor);
}

// Raised when up (light top-left, dark bottom-right), sunken when down.
void SkinButton::PaintFrame(QPainter& painter, bool down) const {
    const QColor topLeft = down ? kDarkEdge : kLightEdge;
    const QColor bottomRight = down ? kLightEdge : kDarkEdge;
    const int w = width();
    const int h = height();
    painter.fillRect(QRect(0, 0, kEdge, h), topLeft);
    painter.fillRect(QRect(0, 0, w, kEdge), topLeft);
    painter.fillRect(QRect(0, h - kEdge, w, kEdge), bottomRight);
    painter.fillRect(QRect(w - kEdge, 0, kEdge, h), bottomRight);
}

// A dotted rectangle inside the edges, inverted so it shows on any face or bitmap: whoever
// works the window by keyboard sees where Space will land.
void SkinButton::PaintFocus(QPainter& painter) const {
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    const int inset = m_showFrame ? kEdge + 1 : 1;
    painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
    painter.restore();
}

// The rectangle is for the keyboard: a button that took the focus from a click does not show it.
void SkinButton::focusInEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        m_keyboardFocus = event->reason() != Qt::MouseFocusReason;
    }
    QAbstractButton::focusInEvent(event);
}

void SkinButton::paintEvent(QPaintEvent*) {
    const bool pressed = isDown();
    const bool down = pressed || m_checked;
    EnsureSurface();
    {
        QPainter painter(&m_surface);
        PaintFace(painter, pressed, down);
        if (m_pressedBitmap == 0 && pressed) {
            PaintFrame(painter, true);
        }
        if (m_showFrame) {
            PaintFrame(painter, down);
        }
        // Black whatever the state: a disabled button looks like an enabled one.
        painter.setPen(Qt::black);
        painter.setFont(m_font);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (hasFocus() && m_keyboardFocus) {
            PaintFocus(painter);
        }
    }
    QPainter screen(this);
    screen.drawPixmap(0, 0, m_surface);
}

}  // namespace quarventa::controls
