#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace quarventa::controls {

// One dialog unit of the templates' 9-point font is 1.5 px; edges are rounded half up, so that
// a control keeps its place however its size rounds.
constexpr int DialogUnits(int units) {
    return (units * 3 + 1) / 2;
}

inline QRect TemplateRect(int x, int y, int width, int height) {
    return QRect(QPoint(DialogUnits(x), DialogUnits(y)),
                 QPoint(DialogUnits(x + width) - 1, DialogUnits(y + height) - 1));
}

inline QRect TemplateRect(const QRect& units) {
    return TemplateRect(units.x(), units.y(), units.width(), units.height());
}

inline QSize TemplateSize(int width, int height) {
    return {DialogUnits(width), DialogUnits(height)};
}

// The templates' font is a 9-point CJK face, 12 px at 96 dpi; the CJK font the program relies
// on (WenQuanYi Micro Hei) is the nearest match, and its narrow Latin letters fit the
// template's text boxes. Its Latin glyphs come from a face cut from it at build time, the rest
// from the whole face.
QFont TemplateFont();

}  // namespace quarventa::controls
