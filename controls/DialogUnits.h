#pragma once

#include <QRect>
#include <QSize>

namespace quarventa::dialogs {

// One dialog unit of the templates' 9-point font is 1.5 px; edges are rounded half up, so that
// a control keeps its place however its size rounds.
constexpr int DialogUnits(int units) {
    return (units * 3 + 1) / 2;
}

inline QRect TemplateRect(int x, int y, int width, int height) {
    return QRect(QPoint(DialogUnits(x), DialogUnits(y)),
                 QPoint(DialogUnits(x + width) - 1, DialogUnits(y + height) - 1));
}

inline QSize TemplateSize(int width, int height) {
    return {DialogUnits(width), DialogUnits(height)};
}

}  // namespace quarventa::dialogs
