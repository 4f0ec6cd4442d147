#include "DialogUnits.h"

#include <QApplication>
#include <QFontInfo>

namespace quarventa::controls {

QFont TemplateFont() {
    // Matching a family asks the font database; once per run is enough. The size is set first:
    // the match loads a face at the size asked, which the window's texts then use as it is.
    static const QFont font = [] {
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        f.setPixelSize(12);
        if (!QFontInfo(f).exactMatch()) {
            f = QApplication::font();
            f.setPixelSize(12);
        }
        return f;
    }();
    return font;
}

}  // namespace quarventa::controls
