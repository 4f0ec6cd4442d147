/*
 * Paints numbered bitmaps through DrawBitmap and compares the result pixel by pixel with fixed
 * colours and with the pictures LoadBitmap returns. Several cases paint onto a canvas filled with
 * one sentinel colour, so a pixel still holding that colour was not painted. The rest compare
 * loaded pictures with each other, or check that a painter comes back with the settings it had.
 */
#include "controls/DrawBitmap.h"

#include "GuiTestSupport.h"

#include <QPainter>

namespace quarventa::controls {
namespace {

using testing::GuiTest;

// The coverage checks hold only as long as no bitmap contains this colour itself.
constexpr QRgb kSentinel = qRgb(1, 2, 3);

QImage Canvas(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kSentinel);
    return image;
}

// The painter is ended before the image is returned, so nothing is still painting on it when the
// caller gets it.
QImage DrawnAt(unsigned id, QPoint at, QSize canvas) {
    QImage image = Canvas(canvas);
    QPainter painter(&image);
    DrawBitmap(painter, id, at);
    painter.end();
    return image;
}

class DrawBitmapTest : public GuiTest {};

// 0x10000 has zero in its low 16 bits, so it must behave as id 0 does.
TEST_F(DrawBitmapTest, NoBitmapLeavesTheTargetUnchanged) {
    for (unsigned id : {0u, 1u, 999u, 0x10000u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(DrawnAt(id, QPoint(0, 0), QSize(30, 30)), Canvas(QSize(30, 30)));
        EXPECT_TRUE(LoadBitmap(id).isNull());
    }
}

TEST_F(DrawBitmapTest, BitmapsHaveTheirSizes) {
    EXPECT_EQ(LoadBitmap(kCloseBitmap).size(), QSize(24, 24));
    EXPECT_EQ(LoadBitmap(kClosePressedBitmap).size(), QSize(24, 24));
    EXPECT_EQ(LoadBitmap(kEmblemBitmap).size(), QSize(67, 36));
    EXPECT_EQ(ApplicationIconPixmap().size(), QSize(48, 48));
    // Only the low 16 bits name the bitmap.
    EXPECT_EQ(LoadBitmap(0x10000u + kCloseBitmap).toImage(), LoadBitmap(kCloseBitmap).toImage());
}

TEST_F(DrawBitmapTest, CloseGlyphCoversA24SquareExactly) {
    const QImage image = DrawnAt(kCloseBitmap, QPoint(0, 0), QSize(24, 24));
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            ASSERT_NE(image.pixel(x, y), kSentinel) << x << "," << y;
        }
    }
    EXPECT_EQ(image.pixelColor(0, 0), QColor(45, 89, 137));
    EXPECT_EQ(image.pixelColor(0, 23), QColor(57, 110, 174));
    EXPECT_EQ(image.pixelColor(7, 9), QColor(207, 219, 234));
    EXPECT_EQ(image.pixelColor(14, 9), QColor(207, 219, 234));
    EXPECT_EQ(image.pixelColor(10, 13), QColor(207, 219, 234));
    // Outlined: the pixel left of the stroke's start is dark.
    EXPECT_LT(image.pixelColor(5, 9).lightness(), 60);
    testing::SaveScreenshot(image, "bitmap-104", 8);
}

TEST_F(DrawBitmapTest, PressedGlyphDiffersOnlyInTheCross) {
    // Both pictures go to one pixel format first, so that raw pixel values can be compared.
    const QImage normal = LoadBitmap(kCloseBitmap).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage pressed =
        LoadBitmap(kClosePressedBitmap).toImage().convertToFormat(QImage::Format_RGB32);
    int crossPixels = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            // The cross is found by its colour in the normal picture. Those pixels must turn to
            // the pressed colour, and the others must be equal in both pictures.
            if (normal.pixelColor(x, y) == QColor(207, 219, 234)) {
                EXPECT_EQ(pressed.pixelColor(x, y), QColor(128, 128, 255));
                ++crossPixels;
            } else {
                EXPECT_EQ(pressed.pixel(x, y), normal.pixel(x, y));
            }
        }
    }
    // Without this count the loop would also pass for two equal pictures that have no cross at
    // all.
    EXPECT_GT(crossPixels, 30);
    testing::SaveScreenshot(pressed, "bitmap-146", 8);
}

TEST_F(DrawBitmapTest, EmblemMergesWithThePanelColour) {
    const int w = 200;
    const QImage image = DrawnAt(kEmblemBitmap, QPoint(w - 80, 25), QSize(w, 80));
    // Covers x from W - 80 to W - 14 and y from 25 to 60, nothing else.
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < w; ++x) {
            // With w = 200 this is x from 120 to 186 and y from 25 to 60, which is 67 by 36
            // pixels, the emblem's size.
            const bool inside = x >= w - 80 && x <= w - 14 && y >= 25 && y <= 60;
            ASSERT_EQ(image.pixel(x, y) != kSentinel, inside) << x << "," << y;
        }
    }
    const QColor panel(0, 86, 108);
    // Three corners must have the panel's colour, so that no edge shows there when the emblem lies
    // on the panel.
    EXPECT_EQ(image.pixelColor(w - 80, 25), panel);
    EXPECT_EQ(image.pixelColor(w - 14, 60), panel);
    EXPECT_EQ(image.pixelColor(w - 14, 25), panel);
    int white = 0;
    for (int y = 25; y <= 60; ++y) {
        for (int x = w - 80; x <= w - 14; ++x) {
            white += image.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 100);
    testing::SaveScreenshot(LoadBitmap(kEmblemBitmap).toImage(), "bitmap-150", 8);
    testing::SaveScreenshot(ApplicationIconPixmap().toImage(), "icon-103", 8);
}

TEST_F(DrawBitmapTest, PainterStateIsKept) {
    QImage image = Canvas(QSize(40, 40));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::red, 3));
    painter.setBrush(Qt::blue);
    // Multiplying with the nearly black sentinel would leave almost black, so the colour expected
    // at the end can come only from a copy that ignores this mode.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    DrawBitmap(painter, kCloseBitmap, QPoint(5, 5));
    EXPECT_EQ(painter.pen(), QPen(Qt::red, 3));
    EXPECT_EQ(painter.brush(), QBrush(Qt::blue));
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Multiply);
    painter.end();
    // A plain copy despite the painter's blending mode.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(45, 89, 137));
}

}  // namespace
}  // namespace quarventa::controls
