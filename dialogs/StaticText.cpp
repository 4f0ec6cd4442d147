/*
 * Makes a word-wrapped label, owned by its parent widget, at a given place.
 */
#include "StaticText.h"

#include <QFontMetrics>
#include <QLabel>

namespace quarventa::dialogs {

QLabel* MakeStaticText(QWidget* parent, const char* objectName, const QString& text, QRect place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    // Measured in the font the label has now: a place 16 high with a font 19 high becomes 19.
    place.setHeight(qMax(place.height(), label->fontMetrics().height()));
    label->setGeometry(place);
    return label;
}

}  // namespace quarventa::dialogs
