#pragma once

#include <QTimer>
#include <QWidget>

namespace quarventa::controls {

// Two arrow buttons, one above the other, with no buddy: it only proposes changes. The up arrow
// proposes -1 steps, the down arrow +1 steps, repeated while held, with larger steps the longer
// it is held (1, then 5 after 2 s, then 20 after 5 s). The Up and Down keys do the same.
class UpDownControl : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFirstRepeatMs = 400;
    static constexpr int kRepeatMs = 100;

    explicit UpDownControl(QWidget* parent = nullptr);

    // -1 while the up arrow is held, +1 while the down arrow is held, else 0.
    int HeldDirection() const { return m_direction; }
    int HeldMs() const { return m_heldMs; }
    static int StepAfter(int heldMs);

    QSize sizeHint() const override { return {17, 20}; }

  signals:
    void deltaPos(int delta);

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
    QRect ArrowRect(int direction) const;
    void Press(int direction);
    void Release();
    void PaintArrow(QPainter& painter, int direction) const;

    QTimer m_repeat;
    int m_direction = 0;
    int m_heldMs = 0;
    bool m_heldByKey = false;
};

}  // namespace quarventa::controls
