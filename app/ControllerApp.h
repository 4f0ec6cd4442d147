#pragma once

#include <QApplication>

#include "ControllerOptions.h"

namespace quarventa::app {

// Settings of Qt's platform layer that must be in place before the application object is made;
// any the user has set are left as they are. On X11 the window's updates are small and steady
// (a lamp about three times a second, a caret): drawn through a shared-memory image, each one
// first waits for a round trip to the X server (Qt's X11 layer syncs before it paints a region
// the server may still be reading), which costs more than sending the few pixels themselves.
void PrepareDisplayEnvironment();

// The program's whole life: builds the main window, runs it, and ends when it closes.
class ControllerApp : public QApplication {
    Q_OBJECT
  public:
    ControllerApp(int& argc, char** argv);

    int Run(const ControllerOptions& options);
};

}  // namespace quarventa::app
