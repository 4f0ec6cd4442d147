/*
 * Draws the toolbar extension icon in memory and leaves every other standard icon to the base
 * style.
 */
#include "ControllerStyle.h"

#include <QPainter>
#include <QPixmap>

namespace quarventa::app {

namespace {

// A small right-pointing double arrow, as the overflow button shows it.
QIcon OverflowArrow() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // Each pass draws one arrowhead: from (4, 4) to its tip at (7, 8) and back to (4, 12), then
    // the same 5 pixels further right.
    for (const int x : {4, 9}) {
        painter.drawLine(x, 4, x + 3, 8);
        painter.drawLine(x + 3, 8, x, 12);
    }
    return QIcon(pixmap);
}

}  // namespace

QIcon ControllerStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                    const QWidget* widget) const {
    if (icon == SP_ToolBarHorizontalExtensionButton) {
        return OverflowArrow();
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace quarventa::app
