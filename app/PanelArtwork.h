#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QPolygon>
#include <QRect>
#include <QSize>

class QPainter;

namespace quarventa::app {

// The main window's artwork: black ground, the teal frame and grey body polygons, the emblem,
// the title box and the three white texts. Made once for the measured client size.
class PanelArtwork {
  public:
    static constexpr unsigned kEmblemBitmap = 150;

    explicit PanelArtwork(QSize client);

    void Paint(QPainter& painter) const;

    QRect TitleRect() const { return m_titleRect; }
    QPolygon PanelPolygon() const { return m_panelPolygon; }
    QPolygon InnerPolygon() const { return m_innerPolygon; }
    const QFont& TitleFont() const { return m_titleFont; }

    static QColor PanelColor() { return {0, 86, 108}; }
    static QColor InnerColor() { return {105, 105, 105}; }

  private:
    QSize m_client;
    QRect m_titleRect;
    QPolygon m_panelPolygon;
    QPolygon m_innerPolygon;
    QPen m_panelPen;
    QPen m_innerPen;
    QBrush m_panelBrush;
    QBrush m_innerBrush;
    QBrush m_blackBrush;
    QFont m_titleFont;
};

}  // namespace quarventa::app
