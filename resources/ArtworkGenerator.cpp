// Draws the program's own artwork into PNG files: the close glyphs 104 and 146, the emblem 150
// and the application icon 103. Run by the build; the resource file embeds what it writes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr QRgb kPanelColor = qRgb(0, 86, 108);

QColor Mix(QColor from, QColor to, float t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

// The blue square behind the X: a darker top row, then a gradient that ends in the caption
// band's colour, so the glyph sits in the band without a seam.
void PaintCloseBackground(QImage& image) {
    const QColor top(38, 87, 152);
    const QColor bottom(57, 110, 174);
    for (int y = 0; y < image.height(); ++y) {
        const QColor row =
            y == 0 ? QColor(45, 89, 137) : Mix(top, bottom, static_cast<float>(y - 1) / 22.0f);
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, row);
        }
    }
}

// An X of two 3-pixel strokes filling columns 6..15 and rows 9..17, outlined in one dark pixel.
QImage CloseGlyph(QColor cross) {
    QImage image(24, 24, QImage::Format_RGB32);
    PaintCloseBackground(image);
    bool lit[24][24] = {};
    for (int y = 9; y <= 17; ++y) {
        const double t = (y - 9) / 8.0;
        const int falling = 7 + static_cast<int>(t * 7 + 0.5);
        const int rising = 14 - static_cast<int>(t * 7 + 0.5);
        for (int dx = -1; dx <= 1; ++dx) {
            lit[y][falling + dx] = true;
            lit[y][rising + dx] = true;
        }
    }
    const QColor outline(16, 32, 56);
    for (int y = 1; y < 23; ++y) {
        for (int x = 1; x < 23; ++x) {
            if (lit[y][x]) {
                image.setPixelColor(x, y, cross);
                continue;
            }
            bool touches = false;
            for (int oy = -1; oy <= 1; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) {
                    touches = touches || lit[y + oy][x + ox];
                }
            }
            if (touches) {
                image.setPixelColor(x, y, outline);
            }
        }
    }
    return image;
}

// The power symbol: an open ring with a bar through its gap.
void DrawPowerSymbol(QPainter& painter, QPointF centre, double radius, double stroke) {
    QPen pen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.drawArc(ring, 120 * 16, 300 * 16);
    painter.drawLine(QPointF(centre.x(), centre.y() - radius - stroke / 2),
                     QPointF(centre.x(), centre.y() - radius * 0.15));
}

// Eight bars rising left to right: outputs coming on one after another.
void DrawSequenceBars(QPainter& painter, QRectF area) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const double pitch = area.width() / 8.0;
    for (int i = 0; i < 8; ++i) {
        const double height = area.height() * (i + 1) / 8.0;
        painter.drawRect(
            QRectF(area.left() + i * pitch, area.bottom() - height, pitch - 1.0, height));
    }
}

QImage Emblem() {
    QImage image(67, 36, QImage::Format_RGB32);
    image.fill(kPanelColor);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawPowerSymbol(painter, QPointF(17.5, 19.0), 10.0, 3.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawSequenceBars(painter, QRectF(34, 6, 28, 24));
    return image;
}

// Drawn on a 48-pixel grid; other sizes scale the same strokes, so the menu's icon is the
// window's.
QImage ApplicationIcon(int size = 48) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0);
    painter.setPen(QPen(QColor(158, 184, 184), 2.0));
    painter.setBrush(QColor(kPanelColor));
    painter.drawRoundedRect(QRectF(2, 2, 44, 44), 7, 7);
    DrawPowerSymbol(painter, QPointF(24, 25), 12.0, 4.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 0));
    painter.drawEllipse(QRectF(36, 36, 6, 6));
    return image;
}

bool Save(const QImage& image, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The desktop's icon theme: <dir>/<N>x<N>/apps/<name>.png for each size N.
bool SaveThemeIcons(const QDir& dir, const QString& name, const std::vector<int>& sizes) {
    for (int size : sizes) {
        const QString apps = QStringLiteral("%1x%1/apps").arg(size);
        if (!dir.mkpath(apps)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.filePath(apps)));
            return false;
        }
        const QString file = apps + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!Save(ApplicationIcon(size), dir, qPrintable(file))) return false;
    }
    return true;
}

// A Windows icon file holding the icon at each size, each image stored as PNG (which Windows
// Vista and later read): a 6-byte header, a 16-byte entry per image, then the images.
bool SaveWindowsIcon(const QString& path, const std::vector<int>& sizes) {
    QByteArray images;
    QByteArray entries;
    const auto put16 = [](QByteArray& to, int v) {
        to.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto put32 = [&](QByteArray& to, int v) {
        put16(to, v & 0xFFFF);
        put16(to, (v >> 16) & 0xFFFF);
    };
    const int dataStart = 6 + 16 * static_cast<int>(sizes.size());
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!ApplicationIcon(size).save(&buffer, "PNG")) return false;
        entries.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
        entries.append(static_cast<char>(size >= 256 ? 0 : size));
        entries.append('\0').append('\0');  // no palette, reserved
        put16(entries, 1);                  // colour planes
        put16(entries, 32);                 // bits per pixel
        put32(entries, static_cast<int>(png.size()));
        put32(entries, dataStart + static_cast<int>(images.size()));
        images.append(png);
    }
    QByteArray file;
    put16(file, 0);
    put16(file, 1);  // an icon, not a cursor
    put16(file, static_cast<int>(sizes.size()));
    file.append(entries).append(images);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int ThemeIconsMain(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "bad icon size %s\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    return SaveThemeIcons(dir, QString::fromLocal8Bit(argv[3]), sizes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--theme-icons") == 0) {
        return ThemeIconsMain(argc, argv);
    }
    if (argc == 3 && std::strcmp(argv[1], "--windows-icon") == 0) {
        return SaveWindowsIcon(QString::fromLocal8Bit(argv[2]), {16, 24, 32, 48, 64, 256}) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s <output directory>\n"
                     "       %s --theme-icons <directory> <name> <size>...\n"
                     "       %s --windows-icon <file.ico>\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const bool saved = Save(CloseGlyph(QColor(207, 219, 234)), dir, "104.png") &&
                       Save(CloseGlyph(QColor(128, 128, 255)), dir, "146.png") &&
                       Save(Emblem(), dir, "150.png") && Save(ApplicationIcon(), dir, "103.png");
    return saved ? 0 : 1;
}
