/*
 * Shows a QMessageBox modally and, if a hook is installed, queues a call to it that runs inside
 * the box's own event loop. One hook serves the whole program.
 */
#include "SystemMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace quarventa::dialogs {

namespace {

std::function<void(QMessageBox&)>& Hook() {
    static std::function<void(QMessageBox&)> hook;
    return hook;
}

}  // namespace

void SetSystemMessageHook(std::function<void(QMessageBox&)> hook) {
    Hook() = std::move(hook);
}

int ShowSystemMessage(const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), text, QMessageBox::Ok,
                    parent != nullptr ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("systemMessage"));
    // Escape then ends the box as OK does.
    box.setEscapeButton(QMessageBox::Ok);
    if (Hook()) {
        QMetaObject::invokeMethod(
            &box,
            [&box] {
                // A copy, so the hook may replace itself while it runs.
                const auto hook = Hook();
                if (hook && box.isVisible()) {
                    hook(box);
                }
            },
            Qt::QueuedConnection);
    }
    box.exec();
    return 1;
}

}  // namespace quarventa::dialogs
