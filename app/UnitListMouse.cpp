/*
 * Watches the list's viewport and reports the left button through two callbacks, leaving selection
 * to the list itself. A double-click reaches the filter as press, release, double-click, release:
 * the first release runs m_onClick and the second m_onDoubleClick, with m_inDoubleClick telling
 * the two apart.
 */
#include "UnitListMouse.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>

namespace quarventa::app {

UnitListMouse::UnitListMouse(QAbstractItemView* list, std::function<void()> onClick,
                             std::function<void()> onDoubleClick)
    : QObject(list),
      m_viewport(list->viewport()),
      m_onClick(std::move(onClick)),
      m_onDoubleClick(std::move(onDoubleClick)) {
    m_viewport->installEventFilter(this);
}

bool UnitListMouse::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_viewport) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
        return false;
    }
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;

    switch (type) {
        case QEvent::MouseButtonPress:
            m_inDoubleClick = false;
            return false;
        case QEvent::MouseButtonDblClick: {
            // Let the list select the row under the pointer, as it does for a press (this
            // press passes through here too, hence the mark after it).
            QMouseEvent press(QEvent::MouseButtonPress, mouse->position(), mouse->globalPosition(),
                              mouse->button(), mouse->buttons(), mouse->modifiers());
            QApplication::sendEvent(m_viewport, &press);
            m_inDoubleClick = true;
            // Consumed, so the list gets the press sent above in place of the double-click.
            return true;
        }
        default:  // release
            if (m_inDoubleClick) {
                // Cleared before the callback runs, since a dialog opened there spins its own
                // event loop and can bring new mouse events back here.
                m_inDoubleClick = false;
                m_onDoubleClick();
            } else {
                m_onClick();
            }
            return false;
    }
}

}  // namespace quarventa::app
