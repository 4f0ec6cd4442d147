/*
 * Paints a dialog's caption band, title and separator, and moves the window while the band is
 * dragged. A left press inside m_dragRegion records where the pointer and the window were, each
 * move places the window from those two points, and the button's release ends the drag. The region
 * depends on the width, so ResetDragRegion must be called again after a resize.
 */
#include "DialogClient.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace quarventa::dialogs {

namespace {

const QColor kBandColor(56, 107, 173);
constexpr int kTitleTop = 3;
constexpr int kDragInset = 2;

}  // namespace

DialogClient::DialogClient(QSize size, int separatorRow, QWidget* parent)
    : QWidget(parent), m_separatorRow(separatorRow) {
    setObjectName(QStringLiteral("client"));
    setFixedSize(size);
    setAutoFillBackground(true);
    // After setFixedSize, since it reads width().
    ResetDragRegion();
}

void DialogClient::SetTitle(const QString& title) {
    m_title = title;
    update(0, 0, width(), kBandHeight);
}

void DialogClient::ResetDragRegion() {
    // A QRect made from two points includes both, hence the -1: a width of 378 gives x 2 to 377
    // and y 2 to 23.
    m_dragRegion =
        QRegion(QRect(QPoint(kDragInset, kDragInset), QPoint(width() - 1, kBandHeight - 1)));
}

void DialogClient::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), kBandHeight), kBandColor);
    // The title uses the plain default font and black, not the dialog's control font.
    painter.setFont(QApplication::font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, kTitleTop, width(), kBandHeight - kTitleTop),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, m_title);
    // Drawn after the band, which fills rows 0 to 23 and would cover a separator at row 23.
    painter.fillRect(QRect(0, m_separatorRow, width(), 1), Qt::black);
}

void DialogClient::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !m_dragRegion.contains(at)) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Global, because the widget moves along with its window and local positions would shift
    // during the drag.
    m_pressGlobal = event->globalPosition().toPoint();
    m_windowStart = window()->pos();
    event->accept();
}

void DialogClient::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere; the drag is over.
        m_dragging = false;
        return;
    }
    // The point pressed stays under the pointer.
    window()->move(m_windowStart + event->globalPosition().toPoint() - m_pressGlobal);
    window()->raise();
    event->accept();
}

void DialogClient::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace quarventa::dialogs
