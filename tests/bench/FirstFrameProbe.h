#pragma once

#include <QObject>

class QWidget;

namespace quarventa::bench {

// For the start-up figure: watches a widget for its first paint and, once that frame is on
// screen, prints "first-frame rss-kib=<resident KiB>" on standard output and, unless told to
// stay, ends the program. The benchmark installs it in programs of its own; the product
// carries none of it.
class FirstFrameProbe : public QObject {
  public:
    enum class AfterReport { Exit, Stay };

    explicit FirstFrameProbe(QWidget* watched, AfterReport after = AfterReport::Exit);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Report();

    AfterReport m_after;
};

}  // namespace quarventa::bench
