#pragma once

#include <QObject>
#include <functional>

class QAbstractItemView;
class QWidget;

namespace quarventa::app {

// Turns the left button on the unit list into the list's two notifications: a click (the
// release of a press) and a double-click. The release that ends a double-click is part of
// the double-click, not a click of its own, and the double-click runs on that release, so a
// modal dialog it opens is not left holding a half-finished mouse gesture.
class UnitListMouse : public QObject {
  public:
    UnitListMouse(QAbstractItemView* list, std::function<void()> onClick,
                  std::function<void()> onDoubleClick);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Kept, not asked of the list: the viewport's last events, sent while the list is being
    // destroyed, reach the filter when the list is no longer a scroll area.
    QWidget* m_viewport;
    std::function<void()> m_onClick;
    std::function<void()> m_onDoubleClick;
    bool m_inDoubleClick = false;
};

}  // namespace quarventa::app
