#pragma once

#include <QGroupBox>

namespace quarventa::controls {

// A group box drawn as an etched frame (a dark line with a light one beside it) under its title,
// so the groups read as groups on the panel's mid grey, where the style's own frame barely shows.
class GroupFrame : public QGroupBox {
    Q_OBJECT
  public:
    static QColor DarkLine() { return {40, 40, 40}; }
    static QColor LightLine() { return {200, 200, 200}; }

    GroupFrame(const QString& title, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quarventa::controls
