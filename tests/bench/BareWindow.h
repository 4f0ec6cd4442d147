#pragma once

#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace quarventa::bench {

// The floor for the window figures: a plain window of the same size with a 50 ms timer that
// does nothing, painted black.
class BareWindow : public QWidget {
  public:
    // withText: also draw one line of text, which makes Qt load its font database, a cost every
    // window with a caption pays; shown beside the floor for context.
    explicit BareWindow(bool withText = false) : m_withText(withText) {
        setFixedSize(1050, 626);
        m_timer.start(50);
    }

    // Does nothing unless a program of the benchmark gives it work.
    QTimer& Timer() { return m_timer; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_withText) {
            painter.setPen(Qt::white);
            painter.drawText(20, 40, QStringLiteral("QUARVENTA"));
        }
    }

  private:
    bool m_withText;
    QTimer m_timer;
};

}  // namespace quarventa::bench
