#pragma once

#include <QApplication>

#include "ControllerOptions.h"

namespace quarventa::app {

// The program's whole life: builds the main window, runs it, and ends when it closes.
class ControllerApp : public QApplication {
    Q_OBJECT
  public:
    ControllerApp(int& argc, char** argv);

    int Run(const ControllerOptions& options);
};

}  // namespace quarventa::app
