#include "TrafficPlacement.h"

#include <QSettings>

#include <algorithm>
#include <array>

namespace quarventa::app {
namespace {

const QString kGeometryKey = QStringLiteral("traffic/geometry");

bool OnAScreen(const QRect& frame, const QList<QRect>& screens) {
    // Its title bar must be reachable: the top edge's middle on a screen.
    const QPoint grip(frame.center().x(), frame.top() + 8);
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QRect& screen) { return screen.contains(grip); });
}

QRect ScreenOf(const QRect& mainFrame, const QList<QRect>& screens) {
    for (const QRect& screen : screens) {
        if (screen.contains(mainFrame.center())) return screen;
    }
    return screens.isEmpty() ? QRect(QPoint(0, 0), QSize(1280, 1024)) : screens.first();
}

enum class Side { Right, Left, Below, Above };
constexpr std::array<Side, 4> kSides{Side::Right, Side::Left, Side::Below, Side::Above};

// The room on one side of the main window within its screen.
QRect RoomBeside(Side side, const QRect& main, const QRect& screen) {
    switch (side) {
        case Side::Right:
            return QRect(QPoint(main.right() + 1, screen.top()), screen.bottomRight());
        case Side::Left:
            return QRect(screen.topLeft(), QPoint(main.left() - 1, screen.bottom()));
        case Side::Below:
            return QRect(QPoint(screen.left(), main.bottom() + 1), screen.bottomRight());
        case Side::Above:
            return QRect(screen.topLeft(), QPoint(screen.right(), main.top() - 1));
    }
    return {};
}

// In the room, at most the wanted size, against the main window's edge and level with it
// where the room allows.
QRect PlaceIn(Side side, const QRect& room, const QSize& wanted, const QRect& main) {
    const QSize size = wanted.boundedTo(room.size());
    const int levelX = std::clamp(main.left(), room.left(), room.right() + 1 - size.width());
    const int levelY = std::clamp(main.top(), room.top(), room.bottom() + 1 - size.height());
    switch (side) {
        case Side::Right:
            return {QPoint(room.left(), levelY), size};
        case Side::Left:
            return {QPoint(room.right() + 1 - size.width(), levelY), size};
        case Side::Below:
            return {QPoint(levelX, room.top()), size};
        case Side::Above:
            return {QPoint(levelX, room.bottom() + 1 - size.height()), size};
    }
    return {};
}

}  // namespace

TrafficPlacement::TrafficPlacement(QString settingsDir)
    : m_path(settingsDir.isEmpty() ? QString() : settingsDir + QLatin1String(kFileName)) {}

QRect TrafficPlacement::Choose(const QRect& mainFrame, const QSize& wanted,
                               const QList<QRect>& screens, const std::optional<QRect>& saved) {
    if (saved && saved->isValid() && OnAScreen(*saved, screens)) {
        return *saved;
    }
    const QRect screen = ScreenOf(mainFrame, screens);
    std::optional<QRect> best;
    for (const Side side : kSides) {
        const QRect room = RoomBeside(side, mainFrame, screen);
        if (room.width() < kSmallest.width() || room.height() < kSmallest.height()) continue;
        const QRect placed = PlaceIn(side, room, wanted, mainFrame);
        const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
        if (!best || area(placed) > area(*best)) best = placed;
    }
    if (best) return *best;
    QRect fallback(QPoint(0, 0), wanted.boundedTo(screen.size()));
    fallback.moveTopRight(screen.topRight());
    return fallback;
}

std::optional<QRect> TrafficPlacement::Saved() const {
    if (m_path.isEmpty()) return std::nullopt;
    const QSettings settings(m_path, QSettings::IniFormat);
    const QRect frame = settings.value(kGeometryKey).toRect();
    if (!frame.isValid()) return std::nullopt;
    return frame;
}

bool TrafficPlacement::Save(const QRect& frame) const {
    if (m_path.isEmpty()) return false;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kGeometryKey, frame);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace quarventa::app
