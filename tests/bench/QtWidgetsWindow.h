#pragma once

#include <QWidget>

#include <optional>
#include <string_view>

namespace quarventa::bench {

// Context for the start-up and memory figures: the bare window with the main window's controls
// built as Qt's own widget classes at the template's places, and a menu bar with the File menu.
// A table for the unit list, line edits for the edits and the address control, labels, check
// boxes, group boxes, push buttons for the skin buttons, plain widgets for the lamps and the
// up-down controls that we paint ourselves. Nothing else of the controller: no artwork, no
// template face, no style of ours, no sockets or threads. What the controller costs beyond this
// window is its own; what this window costs beyond the bare one is Qt's, for those classes.
// With parts of it left out, it shows what the menu bar costs alone, and what the window would
// save without the controls of one class (were we to paint those ourselves).
class QtWidgetsWindow : public QWidget {
  public:
    enum class QtClass { Table, LineEdit, Label, CheckBox, GroupBox, PushButton, Plain };

    struct Parts {
        bool menuBar = true;
        bool controls = true;
        std::optional<QtClass> leftOut;  // the controls of this class are left out
    };

    explicit QtWidgetsWindow(const Parts& parts);

    // "table", "line-edit", "label", "check-box", "group-box", "push-button"; none otherwise.
    static std::optional<QtClass> ClassNamed(std::string_view name);

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace quarventa::bench
