#include "DialogUnits.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include "DrawBitmap.h"

namespace quarventa::controls {

namespace {

const QString kCjkFamily = QStringLiteral("WenQuanYi Micro Hei");
// The family of resources/make-template-face.py.
const QString kLatinFamily = QStringLiteral("QUARVENTA Template");

// The window's texts are Latin, and the whole CJK face is a 5 MiB collection of 49,000 glyphs
// that FreeType scans whole when it sets the face up, and whose pages then stay mapped. Its Latin
// glyphs are cut at build time into a face of their own; every other character is drawn from
// the whole face, named as the Latin face's substitute, so that one is set up only once such a
// text shows (the Chinese message). A null font when the cut face cannot be registered.
QFont LatinFace() {
    EnsureArtwork();
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/template-face.ttf")) < 0) {
        return {};
    }
    QFont::insertSubstitution(kLatinFamily, kCjkFamily);
    return QFont(kLatinFamily);
}

// The size is set before the match: the match loads a face at the size asked, which the
// window's texts then use as it is.
bool Matches(QFont& font) {
    font.setPixelSize(12);
    return QFontInfo(font).exactMatch();
}

}  // namespace

QFont TemplateFont() {
    // Matching a family asks the font database; once per run is enough.
    static const QFont font = [] {
        QFont f = LatinFace();
        if (f.family() == kLatinFamily && Matches(f)) {
            return f;
        }
        f = QFont(kCjkFamily);
        if (Matches(f)) {
            return f;
        }
        f = QApplication::font();
        f.setPixelSize(12);
        return f;
    }();
    return font;
}

}  // namespace quarventa::controls
