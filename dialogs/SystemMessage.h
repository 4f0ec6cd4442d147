#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace quarventa::dialogs {

// The platform's own message box: text, the caption "Error" and an OK button. Returns 1 (OK)
// however it is closed.
int ShowSystemMessage(const QString& text, QWidget* parent = nullptr);

// Called once the box is shown and running modally; it may inspect the box and end it. Stays
// installed until replaced; nullptr removes it. For tests.
void SetSystemMessageHook(std::function<void(QMessageBox&)> hook);

}  // namespace quarventa::dialogs
