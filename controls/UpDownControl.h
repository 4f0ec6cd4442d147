#pragma once

#include <QTimer>
#include <QWidget>

#include <optional>

namespace quarventa::controls {

// Two arrow buttons, one above the other, with no buddy: it only asks for steps, up or down,
// one when an arrow is pressed and again while it is held (first after 400 ms, then every
// 100 ms). How far a step goes is for whoever listens. The Up and Down keys do the same.
class UpDownControl : public QWidget {
    Q_OBJECT
  public:
    enum class Direction { Up, Down };
    Q_ENUM(Direction)

    static constexpr int kFirstRepeatMs = 400;
    static constexpr int kRepeatMs = 100;

    explicit UpDownControl(QWidget* parent = nullptr);

    // The arrow held down, if any.
    std::optional<Direction> HeldDirection() const { return m_held; }
    int HeldMs() const { return m_heldMs; }

    QSize sizeHint() const override { return {17, 20}; }

  signals:
    void stepRequested(quarventa::controls::UpDownControl::Direction direction);

  public slots:
    // The auto-repeat, while an arrow is held.
    void OnRepeatTick();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QRect ArrowRect(Direction direction) const;
    void Press(Direction direction);
    void Release();
    void PaintArrow(QPainter& painter, Direction direction) const;

    QTimer m_repeat;
    std::optional<Direction> m_held;
    int m_heldMs = 0;
    bool m_heldByKey = false;
};

}  // namespace quarventa::controls
