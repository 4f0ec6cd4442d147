#pragma once

#include <optional>

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace quarventa::app {

// Where the traffic window opens, and the small settings file that remembers where the operator
// left it. The parameter file keeps its 40 bytes; this file sits beside it.
class TrafficPlacement {
  public:
    static constexpr const char* kFileName = "TrafficWindow.ini";
    // Narrower or lower than this, a place beside the main window is no place to read frames.
    static constexpr QSize kSmallest{320, 180};

    // settingsDir: where the parameter file lives, final '/' included; empty saves nothing.
    explicit TrafficPlacement(QString settingsDir);

    // Where it was left, while that still lies on one of the screens; else beside the main
    // window's frame on the screen the main window is on: the side with the most room (right,
    // left, below, above on a tie), at most the wanted size. With no room on any side, at the
    // right of that screen, over the main window as little as the screen allows.
    static QRect Choose(const QRect& mainFrame, const QSize& wanted, const QList<QRect>& screens,
                        const std::optional<QRect>& saved);

    // The frame's top left and the window's size inside its frame.
    std::optional<QRect> Saved() const;
    // Written whole to a temporary file and put in place, so a crash leaves the old or the new.
    bool Save(const QRect& frame) const;
    QString FilePath() const { return m_path; }

  private:
    QString m_path;
};

}  // namespace quarventa::app
