#pragma once

#include "controls/GuiTestSupport.h"
#include "dialogs/SkinDialog.h"

#include <QMouseEvent>

#include <functional>

namespace quarventa::testing {

// End code given when a driven dialog is still open after the driving.
inline constexpr int kStillOpen = 99;

// Runs a dialog through run (Run, EditUnit, EditNames ...) and drives it from inside its modal
// loop with drive; a dialog that drive leaves open is ended with kStillOpen.
inline int RunDriven(const std::function<int()>& run,
                     const std::function<void(dialogs::SkinDialog&)>& drive) {
    dialogs::SkinDialog::SetRunHook([&drive](dialogs::SkinDialog& dialog) {
        QApplication::setActiveWindow(&dialog);
        drive(dialog);
        if (dialog.isVisible()) {
            dialog.done(kStillOpen);
        }
    });
    const int code = run();
    dialogs::SkinDialog::SetRunHook(nullptr);
    return code;
}

template <typename T>
T* Find(QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A mouse event with an explicit screen position, as the window system would deliver it.
inline void SendMouse(QWidget* target, QEvent::Type type, QPoint local, QPoint global,
                      Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace quarventa::testing
