#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace quarventa::dialogs {

// A left-aligned static text at its template place. Like the platform's static control it wraps
// at words and shows only the lines its height holds; it is made at least one line high, so
// that descenders of the first line are not cut.
QLabel* MakeStaticText(QWidget* parent, const char* objectName, const QString& text, QRect place);

}  // namespace quarventa::dialogs
