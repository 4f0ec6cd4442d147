#pragma once

#include <array>
#include <csignal>

namespace quarventa::app {

// SIGTERM, SIGINT and SIGHUP (a shutdown, a logout, Ctrl+C in the terminal) end the program as
// the close box does. A signal handler may do next to nothing safely, so it only writes a byte
// into a pipe; the UI thread watches the other end and closes the window from its event loop.
class TerminationSignals {
  public:
    static constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

    // First thing in main: from then on these signals are held in the pipe, not fatal. Returns
    // false when the pipe could not be made (the signals then keep their default action).
    static bool Install();
    // The end to watch for reading; -1 before Install.
    static int ReadFd();
    // Empties the pipe; true when a signal had arrived.
    static bool TakePending();
};

}  // namespace quarventa::app
