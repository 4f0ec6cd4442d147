#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPoint>

class QPainter;

namespace quarventa::controls {

inline constexpr unsigned kCloseBitmap = 104;
inline constexpr unsigned kClosePressedBitmap = 146;
inline constexpr unsigned kEmblemBitmap = 150;
inline constexpr unsigned kApplicationIcon = 103;

// The bitmap with this resource ID (only the low 16 bits count); a null pixmap for 0 or an ID
// that names no bitmap.
QPixmap LoadBitmap(unsigned id);

// Makes the embedded artwork (the bitmaps, the icon, the template face) readable under its
// resource paths; after the first call it does nothing.
void EnsureArtwork();

// Copies the bitmap unscaled with its top-left pixel at topLeft, overwriting what lies beneath.
// ID 0 and unknown IDs draw nothing. The painter's state is as it was afterwards.
void DrawBitmap(QPainter& painter, unsigned id, QPoint topLeft);

// Icon 103, 48 x 48.
QIcon ApplicationIcon();
QPixmap ApplicationIconPixmap();

}  // namespace quarventa::controls
