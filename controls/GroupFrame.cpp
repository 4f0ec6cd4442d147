/*
 * Paints the group box entirely by itself, leaving out the style's own drawing.
 */
#include "GroupFrame.h"

#include <QPainter>

namespace quarventa::controls {

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void GroupFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The frame runs through the middle of the title's line, as a dialog's group does.
    const int top = metrics.height() / 2;
    // The light copy sits one pixel further right and down, and drawRect's outline reaches one
    // pixel past the width: at width 100 the light line lands on column 99, the last.
    const QRect frame = rect().adjusted(0, top, -2, -2);
    painter.setPen(DarkLine());
    painter.drawRect(frame);
    painter.setPen(LightLine());
    painter.drawRect(frame.translated(1, 1));

    if (title().isEmpty()) return;
    const int left = 8;
    const QRect titleRect(left, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
    // Blanks the frame behind the title.
    painter.fillRect(titleRect, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, title());
}

}  // namespace quarventa::controls
