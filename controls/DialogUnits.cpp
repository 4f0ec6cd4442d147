#include "DialogUnits.h"

#include <QApplication>
#include <QFontInfo>

namespace quarventa::controls {

QFont TemplateFont() {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    if (!QFontInfo(font).exactMatch()) {
        font = QApplication::font();
    }
    font.setPixelSize(12);
    return font;
}

}  // namespace quarventa::controls
