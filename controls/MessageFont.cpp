/*
 * Asks Qt's font database for the font on each call.
 */
#include "MessageFont.h"

#include <QFontDatabase>

namespace quarventa::controls {

QFont MessageFont() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

}  // namespace quarventa::controls
