#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace quarventa::controls {

// A dark square with a black border that shows a green inner square when lit. With its flash
// timer running it goes dark again at the first tick after it was switched on; a lamp that shows
// activity stays lit until a tick finds that none was shown since the tick before.
class StatusLamp : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFlashPeriodMs = 200;
    static constexpr int kMinRepaintMs = 40;

    // windowClosing: as for SkinButton, the owning window's closing state, or none.
    explicit StatusLamp(QWidget* parent = nullptr, const bool* windowClosing = nullptr);

    // A state number as the window keeps it: 0 dark, 1 lit. Any other non-zero value paints as
    // lit but is not a lit lamp to the flash timer, which darkens only a 1.
    void SetState(int state);
    void Toggle();
    // Lit, whatever it showed before: any number of events within a period shows as activity.
    void ShowActivity();
    void StartFlashTimer();

    int State() const { return m_lit; }
    unsigned Ticks() const { return m_ticks; }
    bool FlashTimerActive() const { return m_timer.isActive(); }
    int FlashPeriodMs() const { return m_timer.interval(); }

  public slots:
    void OnTimerTick();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void RequestRepaint();

    const bool* m_windowClosing;
    QTimer m_timer;
    int m_lit = 0;
    unsigned m_ticks = 0;
    bool m_activitySinceTick = false;
    bool m_repaintPending = false;
    QElapsedTimer m_lastPaint;
    QTimer m_deferredRepaint;
};

}  // namespace quarventa::controls
