/*
 * Paints the background through a PanelArtwork that MeasureClient builds from the widget's current
 * size; until that call the whole area is plain black.
 */
#include "PanelSurface.h"

#include <QPainter>

namespace quarventa::app {

PanelSurface::PanelSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelSurface::MeasureClient() {
    m_artwork = std::make_unique<PanelArtwork>(size());
}

void PanelSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_artwork) {
        m_artwork->Paint(painter);
    } else {
        painter.fillRect(rect(), Qt::black);
    }
}

}  // namespace quarventa::app
