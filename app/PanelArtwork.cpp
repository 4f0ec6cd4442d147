/*
 * Draws the main window's static background in client pixels. The constructor turns the client
 * size into two outlines, a title box and the pens, brushes and font, and Paint only replays them,
 * so a new size needs a new object. Left and top coordinates are fixed, while right and bottom
 * ones count back from the width and height.
 */
#include "PanelArtwork.h"

#include <QPainter>

#include "controls/DrawBitmap.h"
#include "controls/MessageFont.h"

namespace quarventa::app {

namespace {

// The top edge runs from x = 448 to w - 131, so w must exceed 579 or the outline folds back on
// itself; at w = 700 that edge ends at 569.
QPolygon PanelOutline(int w, int h) {
    return QPolygon({{8, 14},         {15, 8},      {91, 8},       {126, 44},    {287, 44},
                     {300, 31},       {396, 31},    {408, 44},     {425, 44},    {448, 66},
                     {w - 131, 66},   {w - 87, 22}, {w - 12, 22},  {w - 7, 28},  {w - 7, h - 9},
                     {w - 12, h - 4}, {324, h - 4}, {294, h - 35}, {14, h - 35}, {8, h - 41},
                     {8, 14}});
}

// Shares its lower corners with PanelOutline. Its top edge lies at about y = 65, apart from the
// raised tab between x = 266 and 430, so the frame colour stays visible above it.
QPolygon InnerOutline(int w, int h) {
    return QPolygon({{8, 71},
                     {14, 65},
                     {266, 65},
                     {300, 31},
                     {396, 31},
                     {430, 66},
                     {w - 12, 66},
                     {w - 7, 70},
                     {w - 7, h - 9},
                     {w - 12, h - 4},
                     {324, h - 4},
                     {294, h - 35},
                     {14, h - 35},
                     {8, h - 41},
                     {8, 71}});
}

QPen SolidPen(QColor color) {
    QPen pen(color);
    pen.setWidth(1);
    pen.setCosmetic(true);
    return pen;
}

// The message font, 20 px high, in the lightest weight on offer.
QFont MakeTitleFont() {
    QFont font = controls::MessageFont();
    font.setPixelSize(20);
    font.setWeight(QFont::Thin);
    return font;
}

// The given point is the text's top left corner, not its baseline; the large box leaves the short
// texts room.
void DrawTextAt(QPainter& painter, QPoint topLeft, const QString& text) {
    painter.drawText(QRect(topLeft, QSize(1000, 100)), Qt::AlignLeft | Qt::AlignTop, text);
}

}  // namespace

// The title box's corners are both inclusive: x 20 to 269 is 250 pixels, and the height is 24.
PanelArtwork::PanelArtwork(QSize client)
    : m_client(client),
      m_titleRect(QPoint(20, client.height() - 32), QPoint(269, client.height() - 9)),
      m_panelPolygon(PanelOutline(client.width(), client.height())),
      m_innerPolygon(InnerOutline(client.width(), client.height())),
      m_panelPen(SolidPen(PanelColor())),
      m_innerPen(SolidPen(InnerColor())),
      m_panelBrush(PanelColor()),
      m_innerBrush(InnerColor()),
      m_blackBrush(Qt::black),
      m_titleFont(MakeTitleFont()) {}

void PanelArtwork::Paint(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(QPoint(0, 0), m_client), Qt::black);

    painter.setPen(m_panelPen);
    painter.setBrush(m_panelBrush);
    painter.drawPolygon(m_panelPolygon, Qt::OddEvenFill);
    painter.setPen(m_innerPen);
    painter.setBrush(m_innerBrush);
    // Must follow the frame polygon, whose fill would otherwise cover the body.
    painter.drawPolygon(m_innerPolygon, Qt::OddEvenFill);

    controls::DrawBitmap(painter, kEmblemBitmap, QPoint(m_client.width() - 80, 25));

    painter.fillRect(m_titleRect, m_blackBrush);
    painter.setPen(Qt::white);
    painter.setFont(m_titleFont);
    DrawTextAt(painter, QPoint(m_titleRect.left(), m_titleRect.top() + 3),
               QStringLiteral("QUARVENTA"));
    DrawTextAt(painter, QPoint(20, 20), QStringLiteral("Tarquil"));
    DrawTextAt(painter, QPoint(324, 49), QStringLiteral("Untitled"));
    painter.restore();
}

}  // namespace quarventa::app
