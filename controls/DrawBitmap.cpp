#include "DrawBitmap.h"

#include <QPainter>
#include <QString>

// Resource initialisation has to be named outside any namespace.
static void InitArtwork() {
    Q_INIT_RESOURCE(artwork);
}

namespace quarventa::controls {

namespace {

void EnsureArtwork() {
    static const bool done = (InitArtwork(), true);
    (void)done;
}

}  // namespace

QPixmap LoadBitmap(unsigned id) {
    const unsigned resource = id & 0xFFFFu;
    if (resource == 0) {
        return {};
    }
    EnsureArtwork();
    // Loaded per call and not kept, like any other resource look-up.
    return QPixmap(QStringLiteral(":/bitmaps/%1.png").arg(resource));
}

void DrawBitmap(QPainter& painter, unsigned id, QPoint topLeft) {
    const QPixmap bitmap = LoadBitmap(id);
    if (bitmap.isNull()) {
        return;
    }
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(topLeft, bitmap);
    painter.setCompositionMode(mode);
}

QPixmap ApplicationIconPixmap() {
    EnsureArtwork();
    return QPixmap(QStringLiteral(":/icons/%1.png").arg(kApplicationIcon));
}

QIcon ApplicationIcon() {
    return QIcon(ApplicationIconPixmap());
}

}  // namespace quarventa::controls
