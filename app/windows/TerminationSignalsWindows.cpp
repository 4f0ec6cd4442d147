#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "app/TerminationSignals.h"

namespace quarventa::app {

namespace {

// The session's end reaches every top-level window as WM_QUERYENDSESSION (may we?) and then
// WM_ENDSESSION (we are); once that is answered the process may be ended at any moment. Qt
// answers the query itself, and its session handling closes the windows then, which saves;
// this filter makes sure of the save at WM_ENDSESSION wherever that close did not happen, since
// Qt would only post its quit, too late. Qt's own handling goes on after the filter.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit SessionEndFilter(std::function<void()> end) : m_end(std::move(end)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SessionEndFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") return false;
        const auto* msg = static_cast<const MSG*>(message);
        // Sent to each of the program's top-level windows, Qt's hidden ones too: end once.
        if (msg->message == WM_ENDSESSION && msg->wParam != FALSE && !m_ended) {
            m_ended = true;
            m_end();
        }
        return false;
    }

  private:
    std::function<void()> m_end;
    bool m_ended = false;
};

}  // namespace

bool TerminationSignals::Install() {
    // Nothing to hold early: the session's end comes as a window message, watched from the
    // event loop.
    return true;
}

std::unique_ptr<QObject> TerminationSignals::Watch(std::function<void()> end) {
    return std::make_unique<SessionEndFilter>(std::move(end));
}

}  // namespace quarventa::app
