#pragma once

#include <QTimer>

class QEvent;

namespace quarventa::app {

// The text caret blinks while the operator works and stops, shown steadily, once nothing has
// been typed or clicked for a while, as GTK desktops do (their cursor-blink-timeout): a field
// left with the focus would otherwise repaint twice a second for as long as the window is
// open. Any key or click starts the blinking again. Sets the application's flash time.
class CaretBlink {
  public:
    static constexpr int kTimeoutMs = 10'000;

    explicit CaretBlink(int timeoutMs = kTimeoutMs);
    // Every event of the application, from its event filter.
    void OnEvent(const QEvent& event);
    bool IsBlinking() const { return !m_stopped; }

  private:
    void Stop();

    int m_flashTimeMs;
    bool m_stopped = false;
    QTimer m_timeout;
};

}  // namespace quarventa::app
