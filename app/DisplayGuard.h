#pragma once

namespace quarventa::app {

// While it lives, a platform that cannot open its display does not end the program in Qt's
// stock abort (with its advice to reinstall): the program says in one line which display it
// could not open, and why, and exits with 1, as it does when no display is set at all.
class DisplayGuard {
  public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;
};

}  // namespace quarventa::app
