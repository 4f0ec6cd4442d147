/*
 * Sets the application's cursor flash time to 0 when the single-shot timer runs out, and puts back
 * the value saved at construction on the next key press, mouse press or input method event.
 */
#include "CaretBlink.h"

#include <QApplication>
#include <QEvent>

namespace quarventa::app {

CaretBlink::CaretBlink(int timeoutMs) : m_flashTimeMs(QApplication::cursorFlashTime()) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    QObject::connect(&m_timeout, &QTimer::timeout, [this] { Stop(); });
    m_timeout.start();
}

void CaretBlink::OnEvent(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::InputMethod:
            break;
        default:
            return;
    }
    if (m_stopped) {
        m_stopped = false;
        QApplication::setCursorFlashTime(m_flashTimeMs);
    }
    // Restarting a running timer begins its interval anew, so steady input keeps putting off
    // Stop().
    m_timeout.start();
}

void CaretBlink::Stop() {
    m_stopped = true;
    QApplication::setCursorFlashTime(0);
}

}  // namespace quarventa::app
