#include "DialogUnits.h"

#include <QApplication>
#include <QFontInfo>

namespace quarventa::controls {

QFont TemplateFont() {
    // Matching a family asks the font database; once per run is enough.
    static const QFont font = [] {
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        if (!QFontInfo(f).exactMatch()) {
            f = QApplication::font();
        }
        f.setPixelSize(12);
        return f;
    }();
    return font;
}

}  // namespace quarventa::controls
