#pragma once

#include <QProxyStyle>

namespace quarventa::app {

// The platform's style, with one icon drawn instead of read from a file: the arrow of the menu
// bar's overflow button, which the menu bar asks for when it is made and never shows in this
// window (its one menu always fits). Reading it would have Qt's image reader load every image
// plugin installed to ask which one reads it, some 0.3 MiB and a few milliseconds at start-up.
class ControllerStyle : public QProxyStyle {
  public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace quarventa::app
