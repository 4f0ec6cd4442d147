#pragma once

#include <QWidget>

namespace quarventa::bench {

// Context for the start-up and memory figures: the bare window with the main window's controls
// built as Qt's own widget classes at the template's places, and a menu bar with the File menu.
// A table for the unit list, line edits for the edits and the address control, labels, check
// boxes, group boxes, push buttons for the skin buttons, plain widgets for the lamps and the
// up-down controls that we paint ourselves. Nothing else of the controller: no artwork, no
// template face, no style of ours, no sockets or threads. What the controller costs beyond this
// window is its own; what this window costs beyond the bare one is Qt's, for those classes.
// With the menu bar alone, it shows what the one control the window must take from Qt as it is
// costs by itself.
class QtWidgetsWindow : public QWidget {
  public:
    enum class Parts { Everything, MenuBarOnly };

    explicit QtWidgetsWindow(Parts parts = Parts::Everything);

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace quarventa::bench
