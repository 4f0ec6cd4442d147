#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace quarventa::app {

// The system asking the program to end: on Linux SIGTERM, SIGINT and SIGHUP (a shutdown, a
// logout, Ctrl+C in the terminal); on Windows the session's end (logoff, shutdown). Either ends
// the program as the close box does, the parameter file saved.
class TerminationSignals {
  public:
    // First thing in main: from then on such a request is held for the watch below, not fatal.
    // Returns false when that could not be set up (the system's default action then stays).
    static bool Install();

    // While the returned object lives, `end` runs on the UI thread for each request, also while
    // a modal dialog runs its own loop. On Windows it runs before the session-end message is
    // answered, since the process may be ended right after that answer.
    static std::unique_ptr<QObject> Watch(std::function<void()> end);
};

}  // namespace quarventa::app
