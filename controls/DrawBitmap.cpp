#include "DrawBitmap.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QString>

// Resource initialisation has to be named outside any namespace.
static void InitArtwork() {
    Q_INIT_RESOURCE(artwork);
}

namespace quarventa::controls {

void EnsureArtwork() {
    static const bool done = (InitArtwork(), true);
    (void)done;
}

namespace {

// Every bitmap is a PNG in the resources, read by Qt's own PNG reader. Left to find the format
// itself, the reader first loads every image plugin installed (JPEG, GIF, ICO...) to ask each
// whether it reads "png": some 0.3 MiB and three libraries opened at start-up, for nothing.
QPixmap ReadPng(const QString& path) {
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap)) {
        return pixmap;
    }
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull()) {
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

}  // namespace

QPixmap LoadBitmap(unsigned id) {
    const unsigned resource = id & 0xFFFFu;
    if (resource == 0) {
        return {};
    }
    EnsureArtwork();
    // Looked up per call, like any other resource; the pixmap cache keeps the decoded image.
    return ReadPng(QStringLiteral(":/bitmaps/%1.png").arg(resource));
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
    return ReadPng(QStringLiteral(":/icons/%1.png").arg(kApplicationIcon));
}

QIcon ApplicationIcon() {
    return QIcon(ApplicationIconPixmap());
}

}  // namespace quarventa::controls
