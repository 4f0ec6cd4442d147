#pragma once

#include <QObject>

class QWidget;

namespace quarventa::bench {

// For the start-up figure: watches a widget for its first paint and, once that frame is on
// screen, prints "first-frame rss-kib=<resident KiB>" on standard output and ends the program.
// The benchmark installs it in programs of its own; the product carries none of it.
class FirstFrameProbe : public QObject {
  public:
    explicit FirstFrameProbe(QWidget* watched);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static void Report();
};

}  // namespace quarventa::bench
